// The Windows controller against the simulator on the host: the simulator serves a
// pseudo-terminal, the Wine prefix maps it to the COM port named in QEV_WIN_SIM_PORT
// ("\\.\COMn") and lists it in the serial device map. Nothing here knows it is a simulator.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "control/qev_control.h"
#include "link/port_list.h"
#include "support/day_values.h"
#include "support/wait.h"

namespace qev {
namespace {

std::string Env(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr ? value : "";
}

bool WaitForState(TQEVControl& Control, std::uint8_t State) {
  // Searching and connecting end in one of these; waiting on past them would only hide a fault.
  return support::WaitUntil(
             [&] {
               const std::uint8_t s = Control.GetState();
               return s == State || s == stNotFound || s == stConnectError;
             },
             std::chrono::seconds(30), std::chrono::milliseconds(20)) &&
         Control.GetState() == State;
}

TScheduleDay DayOf(TQEVControl& Control, std::uint8_t Day) {
  std::array<TScheduleDay, 7> times;
  Control.GetOnOffTimes(times);
  return times[Day];
}

TEST(WinEndToEnd, SearchFindsTheDeviceReadsItAndADayWrittenIsKeptByTheDevice) {
  const std::string port = Env("QEV_WIN_SIM_PORT");
  const std::string name = Env("QEV_WIN_SIM_NAME");
  ASSERT_EQ(name.size(), 4u) << "QEV_WIN_SIM_NAME holds no four name bytes";
  ASSERT_EQ(port.rfind("\\\\.\\COM", 0), 0u) << "QEV_WIN_SIM_PORT names no COM port: " << port;
  ASSERT_TRUE(PortListed(port, SystemPortList)) << port << " is not in the serial device map";

  // On at 07:05:09, off at 23:41:17.
  const TScheduleDay day = support::Day(3, {support::At(7, 5, 9), support::At(23, 41, 17)});
  const auto written = [&](const TScheduleDay& t) { return t.Times() == day.Times(); };

  {
    TQEVControl control;
    ASSERT_TRUE(control.StartSearch());
    ASSERT_TRUE(WaitForState(control, stConnected))
        << "state " << int(control.GetState()) << ", open error "
        << int(control.GetOpenError().Kind);
    EXPECT_EQ(control.GetPortName(), port);
    const std::array<std::uint8_t, 4> nameBytes{std::uint8_t(name[0]), std::uint8_t(name[1]),
                                                std::uint8_t(name[2]), std::uint8_t(name[3])};
    EXPECT_EQ(control.GetDeviceName(), DeviceNameFromIdBytes(nameBytes));
    const TCecParams cec = control.GetCecParams();
    EXPECT_EQ(cec.LogicalAddress, 4);
    EXPECT_EQ(cec.HdmiInput, 1);
    EXPECT_EQ(control.GetDeviceStatus().PlayerOn, 1);
    // The device clock runs with the PC's; its date is today's (unless midnight passes).
    const TDeviceTime clock = control.GetCurrentTime();
    const std::time_t seconds = std::time(nullptr);
    std::tm now{};
    localtime_s(&now, &seconds);
    EXPECT_EQ(clock.Year, now.tm_year + 1900 - 2000);
    EXPECT_EQ(clock.Month, now.tm_mon + 1);
    EXPECT_EQ(clock.Day, now.tm_mday);
    ASSERT_FALSE(written(DayOf(control, 3))) << "the device already held the day to be written";

    const TTicket ticket = control.SetOnOffTime(day, control.GetConnectionCount());
    ASSERT_TRUE(ticket.Taken());
    // The mailbox frees as the worker takes the write, before the write is on the line: the
    // write's own outcome tells when the device has taken it.
    EXPECT_TRUE(support::WaitUntil([&] { return control.GetOutcome(ticket.Id) != erPending; },
                                   std::chrono::seconds(20), std::chrono::milliseconds(20)))
        << "the write did not finish";
    EXPECT_EQ(control.GetOutcome(ticket.Id), erStored);
    EXPECT_TRUE(written(DayOf(control, 3)));
    EXPECT_EQ(control.GetState(), stConnected);
  }

  // A new controller knows nothing but what the device tells it.
  TQEVControl again;
  ASSERT_TRUE(again.Connect(port));
  ASSERT_TRUE(WaitForState(again, stConnected))
      << "state " << int(again.GetState()) << ", open error " << int(again.GetOpenError().Kind);
  EXPECT_TRUE(written(DayOf(again, 3)));
  EXPECT_FALSE(written(DayOf(again, 4))) << "only the day written changed";
}

}  // namespace
}  // namespace qev
