// A device that comes and goes: the connection is lost when the port leaves the machine's list or
// its line fails, and comes back by itself when the same port answers again. Other ports are
// never tried meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "control_fixture.h"

namespace qev::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// What the connection chain asks of a device: ping, identification, status, CEC parameters,
// clock, the seven days.
const std::vector<std::uint8_t> kChain{cmdPing,         cmdGetDeviceId,    cmdGetDeviceStatus,
                                       cmdGetCecParams, cmdGetCurrentTime, cmdGetOnOffTime,
                                       cmdGetOnOffTime, cmdGetOnOffTime,   cmdGetOnOffTime,
                                       cmdGetOnOffTime, cmdGetOnOffTime,   cmdGetOnOffTime};

std::vector<std::uint8_t> Codes(const std::vector<TBytes>& Requests) {
  std::vector<std::uint8_t> codes;
  for (const TBytes& r : Requests) codes.push_back(r[0]);
  return codes;
}

class Loss : public TControlFixture {
 protected:
  // Waits until the worker has read the machine's list Count more times: each look for the
  // lost port reads it.
  void AwaitLooks(int Count) {
    const int from = Ports.Calls();
    ASSERT_TRUE(WaitUntil([&] { return Ports.Calls() >= from + Count; }));
  }
};

TEST_F(Loss, APortThatLeavesTheListIsLostAndFoundWhenItIsBack) {
  sim::TDeviceSimulator other;
  Connect();
  const std::uint32_t connections = Control->GetConnectionCount();
  Ports.Set({other.ListedName()});
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_EQ(Control->GetState(), stConnectionLost);
  AwaitLooks(3);
  EXPECT_TRUE(Device.Requests().empty()) << "nothing is sent to a port out of the list";
  EXPECT_TRUE(other.Requests().empty()) << "no other port is tried";
  EXPECT_EQ(Control->GetState(), stConnectionLost);

  Ports.Set({other.ListedName(), Device.ListedName()});
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
  EXPECT_THAT(Codes(Device.Requests()), ElementsAreArray(kChain));
  EXPECT_TRUE(other.Requests().empty());
  EXPECT_EQ(Control->GetConnectionCount(), connections + 1);
}

// The retry connects only to the device that was lost: a port that now shows another USB
// identity is not even opened; once the same identity is back, it connects, and a request
// made for the connection before is refused rather than sent to the new one.
TEST_F(Loss, TheRetryOpensOnlyAPortWithTheLostDevicesUsbIdentity) {
  auto serial = std::make_shared<std::string>("A1");
  auto serialLock = std::make_shared<std::mutex>();
  Control = std::make_unique<TQEVControl>([this] { return Ports.Get(); }, &Clock,
                                          [serial, serialLock](const std::string& Name) {
                                            TPortInfo info;
                                            info.Name = Name;
                                            info.HasUsbIds = true;
                                            info.VendorId = 0x1209;
                                            info.ProductId = 0x0001;
                                            std::lock_guard<std::mutex> lock(*serialLock);
                                            info.SerialNumber = *serial;
                                            return info;
                                          });
  Connect();
  const std::uint32_t before = Control->GetConnectionCount();
  Ports.Set({});
  Run([&] { return Control->RequestRefresh(); });
  ASSERT_EQ(Control->GetState(), stConnectionLost);
  {
    std::lock_guard<std::mutex> lock(*serialLock);
    *serial = "B2";
  }
  Ports.Set({Device.ListedName()});
  AwaitLooks(3);
  EXPECT_TRUE(Device.Requests().empty()) << "a port showing another device was opened";
  EXPECT_EQ(Control->GetState(), stConnectionLost);
  {
    std::lock_guard<std::mutex> lock(*serialLock);
    *serial = "A1";
  }
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
  EXPECT_THAT(Codes(Device.Requests()), ElementsAreArray(kChain));
  const TScheduleDay day = support::Day(2, {At(7, 0), {}});
  EXPECT_EQ(Control->SetOnOffTime(day, before).Take, tkOldConnection);
  EXPECT_EQ(Control->RequestTimeSync(before).Take, tkOldConnection);
}

// Connecting and searching stay open while lost; the settings do not.
TEST_F(Loss, WhileLostOnlyConnectingAndSearchingAreTaken) {
  Connect();
  Ports.Set({});
  Run([&] { return Control->RequestRefresh(); });
  ASSERT_EQ(Control->GetState(), stConnectionLost);
  TScheduleDay day;
  day.DayOfWeek = 2;
  day.On.Hour = 5;
  EXPECT_FALSE(Control->RequestRefresh());
  EXPECT_FALSE(Control->SetOnOffTime(day, Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->TvPowerOn(Control->GetConnectionCount()).Taken());
  Ports.Set({Device.ListedName()});
  Run([&] { return Control->Connect(Device.Path()); });
  EXPECT_EQ(Control->GetState(), stConnected);
}

// A name under /dev that the test points at one simulator after another: the same port, coming
// back with another device behind it.
class LossOfALink : public Loss {
 protected:
  void SetUp() override {
    Loss::SetUp();
    Link = fs::path("/dev") / ("qev-test-" + std::to_string(getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    fs::create_symlink(Device.Path(), Link, ec);
    if (ec) GTEST_SKIP() << "cannot make a link in /dev: " << ec.message();
  }
  void TearDown() override {
    Control.reset();
    std::error_code ec;
    fs::remove(Link, ec);
  }
  void PointAt(const fs::path& Target) {
    fs::remove(Link);
    fs::create_symlink(Target, Link);
  }

  fs::path Link;
};

TEST_F(LossOfALink, TheSamePortComingBackIsConnectedAsAtFirst) {
  Start();
  Ports.Set({Link.filename().string()});
  Run([&] { return Control->Connect(Link.string()); });
  ASSERT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");

  Device.Unplug();
  // The unplugged terminal's number may soon belong to another test's simulator: the link
  // leads nowhere until the device is back.
  PointAt("/nonexistent");
  Run([&] { return Control->RequestRefresh(); });
  // On the fake clock the first retry may already be under way, reported as a connect.
  EXPECT_THAT(Control->GetState(), ::testing::AnyOf(stConnectionLost, stConnecting));
  AwaitLooks(3);
  EXPECT_NE(Control->GetState(), stConnected) << "nothing answers behind the link";

  // Another device behind the link answers the ping and names itself otherwise: it is not the
  // device that was lost, and the retry goes on looking.
  {
    sim::TDeviceSimulator stranger;
    stranger.Update([](sim::TDeviceModel& M) { M.NameBytes = {'0', '2', '0', '0'}; });
    PointAt(stranger.Path());
    ASSERT_TRUE(WaitUntil([&] { return !stranger.Requests().empty(); }));
    AwaitLooks(3);
    EXPECT_NE(Control->GetState(), stConnected) << "connected to another device";
    EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
    PointAt("/nonexistent");
    AwaitLooks(2);
  }

  sim::TDeviceSimulator back;
  back.Update([](sim::TDeviceModel& M) {
    M.LogicalAddress = 7;
    M.Schedule[4].On = At(9, 0);
  });
  PointAt(back.Path());
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
  EXPECT_THAT(Codes(back.Requests()), ElementsAreArray(kChain));
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
  EXPECT_EQ(Control->GetCecParams().LogicalAddress, 7);
  std::array<TScheduleDay, 7> week;
  Control->GetOnOffTimes(week);
  EXPECT_EQ(week[4].On.Hour, 9);
  EXPECT_EQ(Control->GetPortName(), Link.string());
}

}  // namespace
}  // namespace qev::test

namespace qev::test {
namespace {

// A link in the test's own folder to a listed terminal, as the stable names under
// /dev/serial/by-id/ are: the list holds the terminal, not the link. The device comes back on
// another terminal, the link with it, while a second device answers on the old one: the retry
// follows the link and never asks the old terminal; the port shown stays the link. A connect
// follows the link as it is then.
TEST_F(Loss, TheRetryAndTheConnectFollowALinkToWhereItLeadsNow) {
  const fs::path dir =
      fs::temp_directory_path() / ("qev-link-" + std::to_string(getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::create_directories(dir);
  const fs::path link = dir / "usb-QEV_RTC-if00";
  const auto pointAt = [&link](const std::string& Target) {
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(Target, link);
  };
  pointAt(Device.Path());
  Start();
  Ports.Set({Device.ListedName()});
  Run([&] { return Control->Connect(link.string()); });
  ASSERT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetPortName(), link.string());

  Ports.Set({});
  Run([&] { return Control->RequestRefresh(); });
  ASSERT_NE(Control->GetState(), stConnected);
  sim::TDeviceSimulator back;
  Device.Update([](sim::TDeviceModel& M) { M.NameBytes = {'0', '2', '0', '7'}; });
  pointAt(back.Path());
  Device.ClearRequests();
  Ports.Set({Device.ListedName(), back.ListedName()});
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
  EXPECT_THAT(Codes(back.Requests()), ElementsAreArray(kChain));
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
  EXPECT_EQ(Control->GetPortName(), link.string());
  EXPECT_TRUE(Device.Requests().empty()) << "the device on the old terminal was asked";

  pointAt(Device.Path());
  Run([&] { return Control->Connect(link.string()); });
  ASSERT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0207");
  EXPECT_EQ(Control->GetPortName(), link.string());
  Control.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// While the connection is lost, the retry on the lost port runs the chain with the states of a
// connect; a connect the user asks for meanwhile ends the retry at once instead of waiting
// behind it (here a device that answers the ping and not the identification would hold it for
// three attempts), and the retry never opens the port the user asked for.
TEST_F(Loss, AConnectWhileLostEndsTheRetryAndRunsAtOnce) {
  sim::TDeviceSimulator other;
  Connect();
  Ports.Set({});
  Run([&] { return Control->RequestRefresh(); });
  ASSERT_EQ(Control->GetState(), stConnectionLost);
  sim::TFaults noName;
  noName.Ignore = [](const TBytes& Request) { return Request[0] == cmdGetDeviceId; };
  Device.SetFaults(noName);
  Device.ClearRequests();
  Ports.Set({Device.ListedName(), other.ListedName()});
  ASSERT_TRUE(WaitUntil([&] { return !Device.Requests().empty(); }));
  ASSERT_TRUE(WaitUntil([&] {
    const auto requests = Device.Requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const TBytes& R) { return R[0] == cmdGetDeviceId; }) > 0;
  }));
  EXPECT_EQ(Control->GetState(), stConnecting) << "the retry reports its states";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Control->Connect(other.Path()));
  ASSERT_TRUE(WaitUntil([&] { return !other.Requests().empty(); }));
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
  const auto requests = Device.Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const TBytes& R) { return R[0] == cmdGetDeviceId; }),
            1)
      << "the retry gave way within its first attempt";
  EXPECT_EQ(Control->GetPortName(), other.Path());
  std::printf("the connect started %lld ms after it was asked for\n",
              static_cast<long long>(tookMs));
}

}  // namespace
}  // namespace qev::test
