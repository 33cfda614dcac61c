// The fault matrix: the controller against the simulated device on a pseudo-terminal, one row per
// fault on the line or the port, each with the outcome it must have. Sleeps and waits of the
// controller run on a fake clock; reads are real, so a silent read still lasts 740 ms.
//
// Every row starts connected to a device whose clock and status read "old"; the device then
// changes both to "new", so that a cache still holding "old" after the row's command shows a
// failed exchange that left the cache alone, and "new" one that was accepted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "await_pass.h"
#include "control/qev_control.h"
#include "fake_clock.h"
#include "link/com_port.h"
#include "reliability_support.h"

namespace qev::rel {
namespace {

using ::testing::ElementsAreArray;

const std::array<std::uint8_t, 7> kOldClock{10, 20, 8, 15, 6, 24, 6};
const std::array<std::uint8_t, 7> kNewClock{59, 59, 23, 31, 12, 25, 3};

TBytes ClockReply(const std::array<std::uint8_t, 7>& Clock) {
  TBytes r(1 + Clock.size(), cmdGetCurrentTime);
  std::copy(Clock.begin(), Clock.end(), r.begin() + 1);
  return r;
}

TBytes ClockOf(const TDeviceTime& t) {
  return {t.Second, t.Minute, t.Hour, t.Day, t.Month, t.Year, t.DayOfWeek};
}

// Which reading the cache must hold after the row: the one from before the fault, the one the
// device holds now, or either (the row does not touch it or checks it itself).
enum class TCache { Old, New, Any };

class FaultMatrix;

struct TRow {
  const char* Name;
  const char* Tried;  // the fault, as the reliability table names it
  std::function<void(FaultMatrix&)> Act;
  std::uint8_t State;
  TCache Clock;
  TCache Status;
  // The requests the device received during Act, in order; not checked when empty.
  std::vector<TBytes> Requests;
  std::function<void(FaultMatrix&)> Check;  // further expectations of the row, or none
};

void PrintTo(const TRow& Row, std::ostream* Out) { *Out << Row.Tried; }

// On at OnHour:OnMinute:07, off at OffHour:OffMinute:09.
TDayTimes Times(int OnHour, int OnMinute, int OffHour, int OffMinute) {
  return {At(OnHour, OnMinute, 7), At(OffHour, OffMinute, 9)};
}

class FaultMatrix : public ::testing::TestWithParam<TRow> {
 public:
  void SetUp() override {
    Clock.SetRealPause(200us);
    Device.Update([](sim::TDeviceModel& M) {
      M.RawClock = true;
      M.RawClockBytes = kOldClock;
      M.WorkMode = 0;
      M.PlayerOn = 1;
    });
    Ports.Set({Device.ListedName()});
    Control = std::make_unique<TQEVControl>(Ports.Lister(), &Clock);
    ASSERT_TRUE(Run([&] { return Control->Connect(Device.Path()); }));
    ASSERT_EQ(Control->GetState(), stConnected);
    Device.ClearRequests();
    Clock.ClearTrace();
    Device.Update([](sim::TDeviceModel& M) {
      M.RawClockBytes = kNewClock;
      M.WorkMode = 1;
      M.PlayerOn = 0;
    });
  }

  void TearDown() override {
    Report("fault matrix", GetParam().Tried, 1, HasFailure() ? 1 : 0,
           std::to_string(FActMs) + " ms");
  }

  // Posts a request and waits until the worker has finished it; While runs in between, after
  // the post. False when the request was refused or the worker did not finish within the time
  // a row may take.
  bool Run(const std::function<bool()>& Post, const std::function<void()>& While = {}) {
    return test::PostAndAwaitDone(*Control, Post, While, kRowLimit);
  }
  void Refresh() {
    ASSERT_TRUE(Run([&] { return Control->RequestRefresh(); }));
  }
  void SetFaults(const std::function<void(sim::TFaults&)>& Change) {
    sim::TFaults f = Device.Faults();
    Change(f);
    Device.SetFaults(f);
  }

  // Longer than the worst case of any row's commands (a refresh against silence: 30 reads).
  static constexpr std::chrono::milliseconds kRowLimit{120'000};

  test::TFakeClock Clock;
  TPorts Ports;
  sim::TDeviceSimulator Device;
  std::unique_ptr<TQEVControl> Control;
  std::int64_t FActMs = 0;
};

TEST_P(FaultMatrix, EndsAsExpected) {
  const TRow& row = GetParam();
  const auto start = TSteady::now();
  ASSERT_NO_FATAL_FAILURE(row.Act(*this));
  FActMs = MsSince(start);

  EXPECT_EQ(Control->GetState(), row.State);
  const TBytes clock = ClockOf(Control->GetCurrentTime());
  const TDeviceStatus status = Control->GetDeviceStatus();
  const TBytes oldClock(kOldClock.begin(), kOldClock.end());
  const TBytes newClock(kNewClock.begin(), kNewClock.end());
  if (row.Clock != TCache::Any) {
    EXPECT_EQ(clock, row.Clock == TCache::Old ? oldClock : newClock) << "clock";
  }
  const std::pair<int, int> playerAndMode{status.PlayerOn, status.WorkMode};
  if (row.Status != TCache::Any) {
    EXPECT_EQ(playerAndMode,
              row.Status == TCache::Old ? std::make_pair(1, 0) : std::make_pair(0, 1))
        << "status";
  }
  if (!row.Requests.empty()) {
    EXPECT_THAT(Device.Requests(), ElementsAreArray(row.Requests));
  }
  if (row.Check) row.Check(*this);
}

const TBytes P{cmdGetCurrentTime};
const TBytes Y{cmdGetDeviceStatus};

// The flood: a device that babbles frame starts and data, never an end, at line speed.
void Flood(FaultMatrix& M, const std::function<void()>& During) {
  M.SetFaults([](sim::TFaults& f) {
    f.Silent = true;
    f.Paced = true;
  });
  std::atomic<bool> stop{false};
  std::thread babble([&] {
    TBytes chunk(256, 0x00);
    chunk[0] = PKT_START;
    while (!stop) M.Device.SendRaw(chunk);
  });
  During();
  stop = true;
  babble.join();
  M.SetFaults([](sim::TFaults& f) {
    f.Silent = false;
    f.Paced = false;
  });
}

const TRow kRows[] = {
    {"Silence",
     "silence: refresh against a device that answers nothing",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.Silent = true; });
       M.Refresh();
     },
     stConnected,
     TCache::Old,
     TCache::Old,
     {P, P, P, Y, Y, Y},
     nullptr},

    {"NoiseBetweenFrames",
     "noise between frames (before every reply)",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.NoiseBefore = true; });
       M.Device.SendRaw({0x00, 0x42, PKT_END, PKT_ESCAPE});  // stray bytes waiting on the line
       M.Refresh();
     },
     stConnected,
     TCache::New,
     TCache::New,
     {P, Y},
     nullptr},

    // The first clock reply has a stray byte between its start and its code, the second an
    // escape that the end byte cuts off; the third, a read later, is whole.
    {"NoiseInsideFrames",
     "noise inside frames (stray byte after the start, escape cut off)",
     [](FaultMatrix& M) {
       ReplyWith(M.Device, [&M](const TBytes& Request) {
         if (Request[0] != cmdGetCurrentTime) return std::optional<TBytes>();
         TBytes strayed = Frame(ClockReply(kNewClock));
         strayed.insert(strayed.begin() + 1, 0x33);
         M.Device.SendRaw(strayed);
         std::this_thread::sleep_for(120ms);
         M.Device.SendRaw({PKT_START, cmdGetCurrentTime, PKT_ESCAPE, PKT_END});
         std::this_thread::sleep_for(120ms);
         return std::optional<TBytes>(Frame(ClockReply(kNewClock)));
       });
       M.Refresh();
     },
     stConnected,
     TCache::New,
     TCache::New,
     {P, Y},
     nullptr},

    {"SplitReplies",
     "split replies (two pieces 120 ms apart)",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.SplitReply = true; });
       M.Refresh();
     },
     stConnected,
     TCache::Old,
     TCache::Old,
     {P, P, P, Y, Y, Y},
     nullptr},

    {"WrongKind",
     "replies of the wrong kind",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.WrongCode = true; });
       M.Refresh();
     },
     stConnected,
     TCache::Old,
     TCache::Old,
     {P, P, P, Y, Y, Y},
     nullptr},

    // The device stores each write but acknowledges another day: all three attempts are
    // refused; the read-back's replies name the next day and are not taken either, so the day
    // keeps what was known of it.
    {"WrongDay",
     "write acknowledged for the wrong day",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.WrongDayEcho = true; });
       const TScheduleDay d = support::Day(2, {At(6, 45), {}});
       ASSERT_TRUE(M.Run(
           [&] { return M.Control->SetOnOffTime(d, M.Control->GetConnectionCount()).Taken(); }));
     },
     stConnected,
     TCache::Old,
     TCache::Old,
     {},
     [](FaultMatrix& M) {
       const std::vector<TBytes> requests = M.Device.Requests();
       ASSERT_EQ(requests.size(), 6u);
       EXPECT_EQ(CountOf(requests, cmdSetOnOffTime), 3u);
       for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(requests[i], (TBytes{cmdGetOnOffTime, 2}));
       std::array<TScheduleDay, 7> cache;
       M.Control->GetOnOffTimes(cache);
       EXPECT_NE(cache[2].On, At(6, 45)) << "the write was not seen";
       EXPECT_NE(cache[2].DayOfWeek, 3) << "no reply for another day was taken";
     }},

    {"LateWithinTheReads",
     "late replies (900 ms, after the first read gave up)",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.DelayMs = 900; });
       M.Refresh();
     },
     stConnected,
     TCache::New,
     TCache::New,
     {P, Y},
     nullptr},

    // Every reply comes one request late: the clock's first attempt gets nothing, its second
    // the reply to the first; the status's first attempt gets that clock reply, which it
    // drops, and its second the status reply it was waiting for.
    {"LateAfterTheExchange",
     "late replies (one request late, after the exchange gave up)",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.HoldBack = true; });
       M.Refresh();
     },
     stConnected,
     TCache::New,
     TCache::New,
     {P, P, Y, Y},
     nullptr},

    // After the flood the next refresh reads the device again (its first read may still meet
    // the last of the flood, so it may need its second attempt).
    {"FloodWithoutFrameEnd",
     "flood of bytes with no frame end (38400 baud)",
     [](FaultMatrix& M) { Flood(M, [&M] { M.Refresh(); }); },
     stConnected,
     TCache::Old,
     TCache::Old,
     {P, P, P, Y, Y, Y},
     [](FaultMatrix& M) {
       M.Device.ClearRequests();
       M.Refresh();
       EXPECT_EQ(ClockOf(M.Control->GetCurrentTime()), TBytes(kNewClock.begin(), kNewClock.end()));
       EXPECT_EQ(M.Control->GetDeviceStatus().PlayerOn, 0);
     }},

    // The read takes the first 128 bytes, which hold the start, the code and the clock; the
    // rest of the frame, with no start of its own, is dropped by the status read.
    {"LongReplyOfTheKindAsked",
     "reply longer than 128 bytes (210, of the kind asked)",
     [](FaultMatrix& M) {
       ReplyWith(M.Device, [](const TBytes& Request) {
         if (Request[0] != cmdGetCurrentTime) return std::optional<TBytes>();
         TBytes bytes{PKT_START};
         const TBytes reply = ClockReply(kNewClock);
         bytes.insert(bytes.end(), reply.begin(), reply.end());
         bytes.insert(bytes.end(), 200, 0x01);
         bytes.push_back(PKT_END);
         return std::optional<TBytes>(bytes);
       });
       M.Refresh();
     },
     stConnected,
     TCache::New,
     TCache::New,
     {P, Y},
     nullptr},

    {"LongReplyOfAnotherKind",
     "reply longer than 128 bytes (300, of another kind)",
     [](FaultMatrix& M) {
       ReplyWith(M.Device, [](const TBytes& Request) {
         if (Request[0] != cmdGetCurrentTime) return std::optional<TBytes>();
         TBytes bytes{PKT_START, sim::kWrongReplyCode};
         bytes.insert(bytes.end(), 300, 0x01);
         bytes.push_back(PKT_END);
         return std::optional<TBytes>(bytes);
       });
       M.Refresh();
     },
     stConnected,
     TCache::Old,
     TCache::New,
     {P, P, P, Y},
     nullptr},

    {"UnpluggedDuringRefresh",
     "device unplugged during a refresh",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.DelayMs = 300; });
       ASSERT_TRUE(M.Run([&] { return M.Control->RequestRefresh(); },
                         [&] {
                           ASSERT_TRUE(M.Device.WaitForRequests(1, 5s));
                           M.Ports.Set({});  // the port leaves the list with the device
                           M.Device.Unplug();
                         }));
     },
     stConnectionLost,
     TCache::Old,
     TCache::Old,
     {P},
     nullptr},

    // The line's failure ends the write at once and the connection is lost. Only what the
    // device acknowledged shows as stored: the first two days. The third reached the device,
    // whose acknowledgement never came back, and the last four were never sent; those show
    // what was read before. The mailbox is free again.
    {"UnpluggedDuringWeekWrite",
     "device unplugged during a write of the week",
     [](FaultMatrix& M) {
       std::array<TScheduleDay, 7> week;
       for (std::uint8_t d = 0; d < 7; ++d) week[d] = support::Day(0, Times(5 + d, 10, 20, 30 + d));
       // The device stores each day at once and acknowledges it 300 ms later: the third day
       // is unplugged before its acknowledgement can let the fourth follow.
       M.SetFaults([](sim::TFaults& f) { f.DelayMs = 300; });
       ASSERT_TRUE(M.Run(
           [&] { return M.Control->SetOnOffTimes(week, M.Control->GetConnectionCount()).Taken(); },
           [&] {
             ASSERT_TRUE(M.Device.WaitForRequests(3, 5s));
             M.Ports.Set({});  // the port leaves the list with the device
             M.Device.Unplug();
           }));
     },
     stConnectionLost,
     TCache::Old,
     TCache::Old,
     {},
     [](FaultMatrix& M) {
       const std::vector<TBytes> requests = M.Device.Requests();
       EXPECT_EQ(requests.size(), 3u);
       EXPECT_EQ(CountOf(requests, cmdSetOnOffTime), requests.size());
       std::array<TScheduleDay, 7> cache;
       M.Control->GetOnOffTimes(cache);
       const sim::TDeviceModel device = M.Device.Model();
       for (std::uint8_t d = 0; d < 7; ++d) {
         const TDayTimes written = Times(5 + d, 10, 20, 30 + d);
         EXPECT_EQ(cache[d].Times(), d < 2 ? written : TDayTimes{}) << int(d);
         if (d < 3) {
           EXPECT_EQ(device.Schedule[d].Times(), written) << int(d);
         }
       }
       EXPECT_FALSE(M.Control->RequestRefresh()) << "nothing to refresh while lost";
       EXPECT_TRUE(M.Control->StartSearch()) << "the mailbox is free";
     }},

    // The probed device goes away during its ping; the search goes on and finds the next one.
    {"UnpluggedDuringSearch",
     "device unplugged during the search",
     [](FaultMatrix& M) {
       sim::TDeviceSimulator next;
       next.SetModel(M.Device.Model());
       M.Ports.Set({M.Device.ListedName(), next.ListedName()});
       M.SetFaults([](sim::TFaults& f) { f.DelayMs = 300; });
       ASSERT_TRUE(M.Run([&] { return M.Control->StartSearch(); },
                         [&] {
                           ASSERT_TRUE(M.Device.WaitForRequests(1, 5s));
                           M.Device.Unplug();
                         }));
       EXPECT_EQ(M.Control->GetPortName(), next.Path());
       EXPECT_EQ(next.Requests().size(), 12u) << "ping, identification, ten reads";
     },
     stConnected,
     TCache::New,
     TCache::New,
     {TBytes{cmdPing}},
     nullptr},

    {"UnpluggedDuringSearchAlone",
     "device unplugged during the search (no other port)",
     [](FaultMatrix& M) {
       M.SetFaults([](sim::TFaults& f) { f.DelayMs = 300; });
       ASSERT_TRUE(M.Run([&] { return M.Control->StartSearch(); },
                         [&] {
                           ASSERT_TRUE(M.Device.WaitForRequests(1, 5s));
                           M.Device.Unplug();
                         }));
       EXPECT_EQ(M.Control->GetPortName(), M.Device.Path());
     },
     stNotFound,
     TCache::Old,
     TCache::Old,
     {TBytes{cmdPing}},
     nullptr},

    // Another program holds the port the user picks: five attempts to open it, half a second
    // apart, one more wait, and nothing reaches that device. Once it lets go, it connects.
    {"PortTakenByAnotherProgram",
     "port taken by another program",
     [](FaultMatrix& M) {
       sim::TDeviceSimulator taken;
       taken.SetModel(M.Device.Model());
       M.Ports.Set({M.Device.ListedName(), taken.ListedName()});
       auto holder = std::make_unique<TComPort>();
       ASSERT_TRUE(holder->Open(38400, taken.Path()));
       ASSERT_TRUE(M.Run([&] { return M.Control->Connect(taken.Path()); }));
       EXPECT_EQ(M.Control->GetState(), stConnectError);
       EXPECT_TRUE(taken.Requests().empty());
       EXPECT_EQ(M.Clock.Trace(), std::vector<std::string>(60, "sleep 50"));
       holder.reset();
       ASSERT_TRUE(M.Run([&] { return M.Control->Connect(taken.Path()); }));
     },
     stConnected,
     TCache::New,
     TCache::New,
     {},
     nullptr},

    // The port stays open and in use after it leaves the list; connecting to it again is
    // refused without a word to the device, and a search finds nothing.
    // The refresh notices it before a byte is sent, and the connection is lost; the port is
    // not tried again while it stays out of the list, and neither connecting nor a search
    // opens it.
    {"PortLeavesTheList",
     "port that disappears from the list",
     [](FaultMatrix& M) {
       M.Ports.Set({});
       M.Refresh();
       EXPECT_EQ(M.Control->GetState(), stConnectionLost);
       ASSERT_TRUE(M.Run([&] { return M.Control->Connect(M.Device.Path()); }));
       EXPECT_EQ(M.Control->GetState(), stConnectError);
       ASSERT_TRUE(M.Run([&] { return M.Control->StartSearch(); }));
     },
     stNotFound,
     TCache::Old,
     TCache::Old,
     {},
     [](FaultMatrix& M) { EXPECT_TRUE(M.Device.Requests().empty()); }},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qev::rel
