#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "control/qev_control.h"
#include "control_fixture.h"
#include "link/com_port.h"

namespace qev::test {
namespace {

using ::testing::ElementsAre;

TBytes ClockBytes(const TDeviceTime& t) {
  return {t.Second, t.Minute, t.Hour, t.Day, t.Month, t.Year, t.DayOfWeek};
}

class ControlFaults : public TControlFixture {
 protected:
  void SetFaults(const std::function<void(sim::TFaults&)>& Change) {
    sim::TFaults f = Device.Faults();
    Change(f);
    Device.SetFaults(f);
  }
  void SetClock(const std::array<std::uint8_t, 7>& Bytes) {
    Device.Update([&](sim::TDeviceModel& M) {
      M.RawClock = true;
      M.RawClockBytes = Bytes;
    });
  }
};

TEST_F(ControlFaults, NoiseBeforeEachReplyIsSkipped) {
  SetFaults([](sim::TFaults& f) { f.NoiseBefore = true; });
  Connect();
  SetClock({1, 2, 3, 4, 5, 6, 0});
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_EQ(ClockBytes(Control->GetCurrentTime()), (TBytes{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'Y'})) << "no retries";
}

// A reply cut in two by the read time-out is two pieces, neither of them a reply: the clock
// read tries three times and keeps the cached clock.
TEST_F(ControlFaults, ASplitReplyIsNotTaken) {
  Connect();
  const TBytes before = ClockBytes(Control->GetCurrentTime());
  SetClock({1, 2, 3, 4, 5, 6, 0});
  SetFaults([](sim::TFaults& f) {
    f.SplitReply = true;
    f.Ignore = [](const TBytes& Request) { return Request[0] == 'Y'; };
  });
  ASSERT_TRUE(Control->RequestRefresh());
  ASSERT_TRUE(AwaitRequests(4));
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'P'}, TBytes{'P'}, TBytes{'Y'}));
  EXPECT_EQ(ClockBytes(Control->GetCurrentTime()), before);
  EXPECT_EQ(Control->GetState(), stConnected);
}

// Each reply comes only after the next request: the clock read's second attempt takes the
// first attempt's reply, the status read drops the clock reply it gets and takes its own in
// its second attempt.
TEST_F(ControlFaults, ALateReplyOfAnotherKindIsDropped) {
  Connect();
  SetClock({1, 2, 3, 4, 5, 6, 0});
  Device.Update([](sim::TDeviceModel& M) { M.PlayerOn = 0; });
  SetFaults([](sim::TFaults& f) { f.HoldBack = true; });
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'P'}, TBytes{'Y'}, TBytes{'Y'}));
  EXPECT_EQ(ClockBytes(Control->GetCurrentTime()), (TBytes{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(Control->GetDeviceStatus().PlayerOn, 0);
}

TEST_F(ControlFaults, ASilentDeviceFailsTheConnectionAfterOnePing) {
  SetFaults([](sim::TFaults& f) { f.Silent = true; });
  Start();
  Ports.Set({Device.ListedName()});
  Run([&] { return Control->Connect(Device.Path()); },
      [&] {
        ASSERT_TRUE(AwaitRequests(1));
        EXPECT_EQ(Control->GetState(), stConnecting);
      });
  EXPECT_EQ(Control->GetState(), stConnectError);
  // The port opened: there is no reason of the port's.
  EXPECT_EQ(Control->GetOpenError().Kind, TOpenFailure::None);
  EXPECT_EQ(Control->GetDeviceName(), "?");
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{0x01}));
  // One attempt: five reads with their pauses, then the 500 ms wait.
  EXPECT_EQ(Clock.SleptMs(), 5u * 150 + 500);
}

// An identification is taken only with the "XRTC" prefix and all eight bytes; a connection
// whose identification fails keeps the name of the device identified before.
TEST_F(ControlFaults, IdentificationThatDoesNotMatchIsRefusedAndTheNameKept) {
  Connect();
  SetFaults(
      [](sim::TFaults& f) { f.Ignore = [](const TBytes& Request) { return Request[0] == 'X'; }; });
  ASSERT_TRUE(Control->Connect(Device.Path()));
  const std::vector<TBytes> answers = {{'X', 'R', 'T', 'D', '0', '1', '0', '5'},
                                       {'X', 'R', 'T', 'C', '0', '9', '0'},
                                       {'X', 'r', 't', 'c', '0', '9', '0', '7'}};
  for (std::size_t attempt = 0; attempt < answers.size(); ++attempt) {
    ASSERT_TRUE(AwaitRequests(2 + attempt));  // the ping, then one 'X' per attempt
    Device.SendRaw(Frame(answers[attempt]));
  }
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() != stConnecting; }));
  EXPECT_EQ(Control->GetState(), stConnectError);
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{0x01}, TBytes{'X'}, TBytes{'X'}, TBytes{'X'}));
}

// A schedule reply that names another day answers another request: it fills no day, and the
// connection whose day cannot be read fails there.
TEST_F(ControlFaults, AScheduleReplyNamingAnotherDayIsNotTaken) {
  Device.Update([](sim::TDeviceModel& M) {
    for (std::uint8_t d = 0; d < 7; ++d) M.Schedule[d].On.Hour = static_cast<std::uint8_t>(10 + d);
  });
  SetFaults([](sim::TFaults& f) { f.WrongDayEcho = true; });
  Start();
  Ports.Set({Device.ListedName()});
  Run([&] { return Control->Connect(Device.Path()); });
  EXPECT_EQ(Control->GetState(), stConnectError);
  std::array<TScheduleDay, 7> times{};
  Control->GetOnOffTimes(times);
  for (std::uint8_t d = 0; d < 7; ++d) EXPECT_EQ(times[d].On.Hour, 0) << int(d);
  const auto requests = Device.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), TBytes{'R', 0}), 3);
}

// The write of a day is acknowledged only by a reply that echoes that day: the first
// acknowledgement names another day and is refused, the retry's is taken.
TEST_F(ControlFaults, AWriteAcknowledgedForAnotherDayIsRefused) {
  Connect();
  SetFaults([](sim::TFaults& f) { f.WrongDayEcho = true; });
  const TScheduleDay day = support::Day(2, {At(7, 0), {}});
  ASSERT_TRUE(Control->SetOnOffTime(day, Control->GetConnectionCount()).Taken());
  ASSERT_TRUE(AwaitRequests(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the wrong echo is on its way
  SetFaults([](sim::TFaults& f) { f.WrongDayEcho = false; });
  ASSERT_TRUE(AwaitRequests(3));
  const auto requests = Device.Requests();
  EXPECT_EQ(requests[0], requests[1]) << "the same request again";
  EXPECT_EQ(requests[0][0], 'S');
  EXPECT_EQ(requests[2], (TBytes{'R', 2}));
}

// Each attempt of a time sync carries the PC's time as it goes out: a retry of the first
// attempt's time would set the device behind by the wait between them. The PC's clock moves on
// (to another day here) once the first attempt has gone unanswered, and the clock read back
// holds the time the retry sent: stored.
TEST_F(ControlFaults, EachTimeSyncAttemptCarriesThePcTimeOfThatAttempt) {
  Connect();
  Clock.SetNow({2013, 3, 21, 14, 5, 9, 750, 4});
  SetFaults([](sim::TFaults& f) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    f.Ignore = [seen](const TBytes& Request) { return Request[0] == 'Q' && (*seen)++ == 0; };
  });
  // The first pause comes after the first attempt went out.
  Clock.SetAfterSleep([this] { Clock.SetNow({2014, 4, 22, 15, 6, 10, 0, 2}); });
  TTicket sync;
  Run([&] { return (sync = Control->RequestTimeSync(Control->GetConnectionCount())).Taken(); });
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'Q', 9, 5, 14, 21, 3, 13, 4},
                                             TBytes{'Q', 10, 6, 15, 22, 4, 14, 2}, TBytes{'P'}));
  EXPECT_EQ(Control->GetOutcome(sync.Id), erStored);
  Clock.SetAfterSleep({});
}

// The device goes away while a refresh waits for its reply: the connection is lost at once and
// the cache keeps what was read before.
TEST_F(ControlFaults, UnpluggedMidRefreshLosesTheConnectionAndKeepsTheCache) {
  Connect();
  const TBytes clockBefore = ClockBytes(Control->GetCurrentTime());
  const auto statusBefore = Control->GetDeviceStatus();
  SetClock({1, 2, 3, 4, 5, 6, 0});
  SetFaults([](sim::TFaults& f) { f.DelayMs = 300; });
  Run([&] { return Control->RequestRefresh(); },
      [&] {
        ASSERT_TRUE(AwaitRequests(1));
        Unplug(Device);
      });
  EXPECT_EQ(Control->GetState(), stConnectionLost);
  EXPECT_EQ(ClockBytes(Control->GetCurrentTime()), clockBefore);
  EXPECT_EQ(Control->GetDeviceStatus().PlayerOn, statusBefore.PlayerOn);
  EXPECT_EQ(Control->GetDeviceStatus().WorkMode, statusBefore.WorkMode);
}

struct TCommandCase {
  const char* Name;
  std::function<bool(TQEVControl&)> Post;
  std::uint64_t SleptMs;  // against replies that are never taken
};

std::vector<TCommandCase> CommandCases() {
  TCecParams cec;
  cec.LogicalAddress = 9;
  TScheduleDay day;
  day.DayOfWeek = 1;
  day.On.Hour = 23;
  auto week = std::array<TScheduleDay, 7>{};
  week[0].Off.Hour = 23;
  return {
      {"refresh", [](TQEVControl& C) { return C.RequestRefresh(); }, 3750 + 3750},
      {"time sync",
       [](TQEVControl& C) { return C.RequestTimeSync(C.GetConnectionCount()).Taken(); },
       3750 + 3750},
      {"cec", [cec](TQEVControl& C) { return C.SetCecParams(cec, C.GetConnectionCount()).Taken(); },
       6000 + 3750},
      {"day", [day](TQEVControl& C) { return C.SetOnOffTime(day, C.GetConnectionCount()).Taken(); },
       6000 + 3750},
      {"week",
       [week](TQEVControl& C) { return C.SetOnOffTimes(week, C.GetConnectionCount()).Taken(); },
       7 * 6000 + 7 * 3750},
      {"tv on", [](TQEVControl& C) { return C.TvPowerOn(C.GetConnectionCount()).Taken(); }, 6000},
      {"tv state",
       [](TQEVControl& C) { return C.RequestTvPowerState(C.GetConnectionCount()).Taken(); }, 10500},
  };
}

// Against a device whose replies can never be taken, each command's transactions run all their
// attempts: A * (N * 150 + 500) ms of sleeps per transaction, up to the 10 s of silence after
// which the exchange ends whatever the command (the week, the television state); the
// connection stays for the others. Once the device counts as gone, the worker's retry pauses
// too, while the test looks: only the pauses taken while connected are the command's.
TEST_F(ControlFaults, AgainstUnreadableRepliesEveryTransactionWaitsOutAllItsAttempts) {
  Start();
  Ports.Set({Device.ListedName()});
  std::atomic<std::uint64_t> sleptConnected{0};
  Clock.SetAfterSleep([&] {
    if (Control->GetState() == stConnected) sleptConnected = Clock.SleptMs();
  });
  struct TUnhook {
    TFakeClock& C;
    ~TUnhook() { C.SetAfterSleep({}); }
  } unhook{Clock};
  for (const TCommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.Name);
    SetFaults([](sim::TFaults& f) { f.Silent = false; });
    Run([&] { return Control->Connect(Device.Path()); });
    ASSERT_EQ(Control->GetState(), stConnected);
    SetFaults([](sim::TFaults& f) { f.Silent = true; });
    {
      const TBabble babble(Device);
      Clock.ClearTrace();
      sleptConnected = 0;
      Run([&] { return c.Post(*Control); });
    }
    if (c.SleptMs < 10'000) {
      EXPECT_EQ(Clock.SleptMs(), c.SleptMs);
      EXPECT_EQ(Control->GetState(), stConnected);
    } else {
      // The exchange that passes the limit ends there; the device is gone once the first
      // attempt of the next request met silence too: within the command (the week's next
      // transaction), or at the next refresh (after the television state).
      if (Control->GetState() == stConnected) Run([&] { return Control->RequestRefresh(); });
      EXPECT_GE(sleptConnected.load(), 10'000u);
      EXPECT_LE(sleptConnected.load(), kSilenceNoticedMs);
      EXPECT_NE(Control->GetState(), stConnected);
    }
    EXPECT_EQ(Control->GetTvPowerState(), kTvStateNotAsked);
  }
}

// Unplugged while a command waits for its first reply: the command ends at the failed call,
// with none of its read pauses, and the connection is lost. Settings are refused from then
// on, connecting is not.
TEST_F(ControlFaults, UnpluggedDuringAnyCommandItEndsAtOnceAndTheConnectionIsLost) {
  for (const TCommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.Name);
    Control.reset();
    sim::TDeviceSimulator device;
    Ports.Set({device.ListedName()});
    Start();
    Run([&] { return Control->Connect(device.Path()); });
    ASSERT_EQ(Control->GetState(), stConnected);
    sim::TFaults slow;
    slow.DelayMs = 300;
    device.SetFaults(slow);
    device.ClearRequests();
    Clock.ClearTrace();
    Run([&] { return c.Post(*Control); },
        [&] {
          ASSERT_TRUE(device.WaitForRequests(1, std::chrono::seconds(30)));
          Unplug(device);
        });
    const std::vector<std::string> trace = Clock.Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "sleep 150"), 0);
    EXPECT_EQ(Control->GetState(), stConnectionLost);
    EXPECT_FALSE(Control->RequestRefresh());
    EXPECT_FALSE(c.Post(*Control));
    EXPECT_TRUE(Control->StartSearch());
  }
}

// Destruction ends the read of the transaction under way, starts no further read or attempt,
// and only then gives the port back.
TEST_F(ControlFaults, DestructionEndsTheReadInProgressThenReleasesThePort) {
  Connect();
  SetFaults([](sim::TFaults& f) { f.Silent = true; });
  ASSERT_TRUE(Control->RequestRefresh());
  ASSERT_TRUE(AwaitRequests(1));
  Control.reset();
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}));
  const std::vector<std::string> trace = Clock.Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "sleep 50"), 0) << "no wait of an attempt";
  TComPort again;
  EXPECT_TRUE(again.Open(38400, Device.Path()));
}

}  // namespace
}  // namespace qev::test
