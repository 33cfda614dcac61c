// What the controller shows and answers is what the device holds: a setting nobody knows is
// never "unchanged", a grid holds one device's values, silence is noticed whatever the worker
// does, and each outcome tells whether the device was sent the request at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "control_fixture.h"
#include "deafness.h"

namespace qev::test {
namespace {

std::function<bool(const TBytes&)> Every() {
  return [](const TBytes&) { return true; };
}

// Day switched on at Hour:00 and never off; hour 0 is no time at all.
TScheduleDay DayOn(std::uint8_t Day, std::uint8_t Hour) {
  return support::Day(Day, {Hour == 0 ? TSwitchTime{} : At(Hour, 0), {}});
}

TCecParams Cec(std::uint8_t Address, std::uint8_t Input) {
  TCecParams p;
  p.LogicalAddress = Address;
  p.HdmiInput = Input;
  return p;
}

class Truth : public TControlFixture {
 protected:
  std::uint32_t Now() { return Control->GetConnectionCount(); }
  TDeafness Deaf{Device};
};

// A write whose acknowledgement and read-back were both lost leaves the setting unknown; the
// old value set again is an edit like any other: taken and written, never "unchanged".
TEST_F(Truth, ASettingNobodyKnowsSetBackToItsOldValueIsWritten) {
  struct TCase {
    const char* Name;
    std::function<TTicket(TQEVControl&, std::uint32_t)> Edit;
    std::function<TTicket(TQEVControl&, std::uint32_t)> Back;
    std::function<bool(const TUnconfirmed&)> Unknown;
    std::function<bool(const sim::TDeviceModel&)> HoldsOld;
    std::function<bool(const TBytes&)> Muted;  // carried out, never answered
  };
  const auto about = [](std::uint8_t Write, std::uint8_t Read, int Day) {
    return [=](const TBytes& R) {
      return (R[0] == Write || R[0] == Read) && (Day < 0 || (R.size() > 1 && R[1] == Day));
    };
  };
  const TCase cases[] = {
      {"a day", [](TQEVControl& C, std::uint32_t N) { return C.SetOnOffTime(DayOn(3, 8), N); },
       [](TQEVControl& C, std::uint32_t N) { return C.SetOnOffTime(DayOn(3, 0), N); },
       [](const TUnconfirmed& U) { return U.Days[3]; },
       [](const sim::TDeviceModel& M) { return !M.Schedule[3].On.Enabled; },
       about(cmdSetOnOffTime, cmdGetOnOffTime, 3)},
      {"the week",
       [](TQEVControl& C, std::uint32_t N) {
         std::array<TScheduleDay, 7> week{};
         week[5].On = At(9, 0);
         return TTicket{C.SetOnOffTimes(week, N).Take, kNoEdit};
       },
       [](TQEVControl& C, std::uint32_t N) {
         return TTicket{C.SetOnOffTimes({}, N).Take, kNoEdit};
       },
       [](const TUnconfirmed& U) { return U.Days[5]; },
       [](const sim::TDeviceModel& M) { return !M.Schedule[5].On.Enabled; },
       about(cmdSetOnOffTime, cmdGetOnOffTime, 5)},
      {"the CEC pair", [](TQEVControl& C, std::uint32_t N) { return C.SetCecParams(Cec(6, 2), N); },
       [](TQEVControl& C, std::uint32_t N) { return C.SetCecParams(Cec(4, 1), N); },
       [](const TUnconfirmed& U) { return U.Cec; },
       [](const sim::TDeviceModel& M) { return M.LogicalAddress == 4 && M.HdmiInput == 1; },
       about(cmdSetCecParams, cmdGetCecParams, -1)},
  };
  Device.Update([](sim::TDeviceModel& M) {
    M.LogicalAddress = 4;
    M.HdmiInput = 1;
  });
  Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Deaf.Set({}, c.Muted);
    Run([&] { return c.Edit(*Control, Now()).Taken(); });
    ASSERT_TRUE(c.Unknown(Control->GetUnconfirmed()));
    ASSERT_FALSE(c.HoldsOld(Device.Model())) << "the device took the edit";
    Deaf.Clear();
    TTicket back;
    Run([&] {
      back = c.Back(*Control, Now());
      return back.Take != tkBusy;
    });
    EXPECT_EQ(back.Take, tkTaken);
    EXPECT_TRUE(c.HoldsOld(Device.Model()));
    EXPECT_FALSE(c.Unknown(Control->GetUnconfirmed()));
  }
}

// A grid shows one device or none: a connection to another device that fails half way through
// its week shows nothing of what it read; the cache keeps the device connected before.
TEST_F(Truth, AConnectionThatFailsPartWayShowsNothingOfTheDeviceItRead) {
  Device.Update([](sim::TDeviceModel& M) {
    M.NameBytes = {'7', '7', '0', '1'};
    M.LogicalAddress = 3;
    M.WorkMode = 1;
    for (std::uint8_t d = 0; d < 7; ++d) M.Schedule[d].On.Hour = static_cast<std::uint8_t>(10 + d);
  });
  Connect();
  sim::TDeviceSimulator other;
  other.Update([](sim::TDeviceModel& M) {
    M.NameBytes = {'0', '2', '0', '0'};
    M.LogicalAddress = 9;
    M.WorkMode = 2;
    for (std::uint8_t d = 0; d < 7; ++d) M.Schedule[d].On.Hour = static_cast<std::uint8_t>(20 + d);
  });
  sim::TFaults f;
  f.Ignore = [](const TBytes& Request) { return Request == TBytes{'R', 4}; };
  other.SetFaults(f);
  Ports.Set({Device.ListedName(), other.ListedName()});
  // The window reads the cache while the chain runs: at no moment may it mix the two.
  bool mixed = false;
  Run([&] { return Control->Connect(other.Path()); },
      [&] {
        while (!Control->MailboxFree()) {
          std::array<TScheduleDay, 7> times{};
          Control->GetOnOffTimes(times);
          for (std::uint8_t d = 0; d < 7; ++d) mixed |= times[d].On.Hour != 10 + d;
          mixed |= Control->GetCecParams().LogicalAddress != 3;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
  ASSERT_EQ(Control->GetState(), stConnectError);
  EXPECT_FALSE(mixed) << "the other device's values showed while it was read";
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 7701");
  EXPECT_EQ(Control->GetCecParams().LogicalAddress, 3);
  EXPECT_EQ(Control->GetDeviceStatus().WorkMode, 1);
  std::array<TScheduleDay, 7> times{};
  Control->GetOnOffTimes(times);
  for (std::uint8_t d = 0; d < 7; ++d) EXPECT_EQ(times[d].On.Hour, 10 + d) << int(d);
}

// The device falls silent while a week write waits: the silence is noticed within the bound
// that holds with no edit waiting, and each day's outcome tells whether its write ever went
// out: a day never sent is dropped, a day sent is not.
TEST_F(Truth, SilenceDuringAWeekWriteIsNoticedWithinTheBoundAndTheDaysNeverSentAreNamed) {
  Connect();
  std::array<TScheduleDay, 7> week{};
  for (auto& d : week) d.Times() = {At(9, 0), At(21, 0)};
  // The time the exchanges waited while the connection held: the worker's own waits after the
  // loss (for the next look at the port) and the retry's are not part of the silence.
  std::atomic<std::uint64_t> silentMs{0};
  struct TUnhook {
    TFakeClock& C;
    ~TUnhook() { C.SetAfterSleep({}); }
  } unhook{Clock};
  Clock.SetAfterSleep([&] {
    if (Control->GetState() == stConnected) silentMs = Clock.SleptMs();
  });
  Deaf.Set(Every(), {});
  TWeekTicket ticket;
  Run([&] { return (ticket = Control->SetOnOffTimes(week, Now())).Taken(); });
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnectionLost; }));
  EXPECT_LE(silentMs.load(), kSilenceNoticedMs)
      << "noticed after " << silentMs.load() << " ms of silence";
  const std::vector<TBytes> requests = Device.Requests();
  int sent = 0;
  for (std::uint8_t d = 0; d < 7; ++d) {
    const bool written = std::any_of(requests.begin(), requests.end(), [d](const TBytes& r) {
      return r.size() > 1 && r[0] == cmdSetOnOffTime && r[1] == d;
    });
    sent += written ? 1 : 0;
    const TEditResult r = Control->GetOutcome(ticket.Days[d]);
    EXPECT_NE(r, erPending) << int(d);
    EXPECT_NE(r, erStored) << int(d);
    EXPECT_EQ(r == erDropped, !written) << "day " << int(d) << ", outcome " << int(r);
  }
  EXPECT_LT(sent, 7) << "the silence went unnoticed through the whole week";
}

}  // namespace
}  // namespace qev::test
