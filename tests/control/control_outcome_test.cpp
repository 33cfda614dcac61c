// Every request the controller takes has an id, belongs to the connection it was made for and
// ends in exactly one outcome; what the controller shows is the device's value or an edit still
// pending, and a value it cannot know is marked unconfirmed until it is read again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "control_fixture.h"
#include "deafness.h"
#include "support/day_values.h"

namespace qev::test {
namespace {

using ::testing::ElementsAreArray;

std::function<bool(const TBytes&)> Code(std::uint8_t C) {
  return [C](const TBytes& R) { return !R.empty() && R[0] == C; };
}
std::function<bool(const TBytes&)> Every() {
  return [](const TBytes&) { return true; };
}

using support::DayValue;
using support::ValueOf;

std::array<TScheduleDay, 7> Week(const std::array<int, 7>& Values) {
  std::array<TScheduleDay, 7> week{};
  for (std::uint8_t d = 0; d < 7; ++d) week[d].Times() = DayValue(d, Values[d]).Times();
  return week;
}

TCecParams CecValue(int V) {
  TCecParams p;
  p.LogicalAddress = static_cast<std::uint8_t>(4 + V);
  p.HdmiInput = static_cast<std::uint8_t>(1 + V);
  return p;
}

class Outcomes : public TControlFixture {
 protected:
  int Shown(std::uint8_t Day) {
    std::array<TScheduleDay, 7> week;
    Control->GetOnOffTimes(week);
    return ValueOf(week[Day]);
  }
  int Held(std::uint8_t Day) { return ValueOf(Device.Model().Schedule[Day]); }
  std::uint32_t Now() { return Control->GetConnectionCount(); }
  // Posts the edit, keeps its ticket, and waits until the command that took it has ended.
  TTicket RunDay(std::uint8_t Day, int V) {
    TTicket ticket;
    Run([&] { return (ticket = Control->SetOnOffTime(DayValue(Day, V), Now())).Taken(); });
    return ticket;
  }
  std::vector<std::uint8_t> Codes() {
    std::vector<std::uint8_t> codes;
    for (const TBytes& r : Device.Requests()) codes.push_back(r[0]);
    return codes;
  }

  TDeafness Deaf{Device};
};

const std::uint8_t W = cmdSetOnOffTime;
const std::uint8_t R = cmdGetOnOffTime;

// The device refuses the write (never acknowledges it) but answers the read-back, which is read
// once more as it differs from the edit: not acknowledged, the device's value shows, nothing is
// unconfirmed.
TEST_F(Outcomes, ARefusedWriteIsNotAcknowledgedAndTheDeviceValueShows) {
  Connect();
  Deaf.Set(Code(W), {});
  const TTicket t = RunDay(1, 1);
  EXPECT_THAT(Codes(), ElementsAreArray({W, W, W, R, R}));
  EXPECT_EQ(Control->GetOutcome(t.Id), erNotAcknowledged);
  EXPECT_EQ(Shown(1), 0);
  EXPECT_EQ(Held(1), 0);
  EXPECT_FALSE(Control->GetUnconfirmed().Any());
}

// The device stores the write but both its acknowledgements and the read-backs are lost: the
// day is unconfirmed, and the next refresh reads it again and shows what the device holds.
TEST_F(Outcomes, AWriteNeitherAcknowledgedNorReadBackIsUnconfirmedUntilReadAgain) {
  Connect();
  Deaf.Set({}, Every());
  const TTicket t = RunDay(4, 2);
  EXPECT_THAT(Codes(), ElementsAreArray({W, W, W, R, R, R}));
  EXPECT_EQ(Control->GetOutcome(t.Id), erNotAcknowledged);
  EXPECT_EQ(Held(4), 2) << "the device took it";
  EXPECT_TRUE(Control->GetUnconfirmed().Days[4]);
  Deaf.Clear();
  Device.ClearRequests();
  Run([&] { return Control->RequestRefresh(); });
  // (The clock read may need a second attempt past what the babble left in the line.)
  const std::vector<std::uint8_t> codes = Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), R), 1) << "the day read again";
  EXPECT_EQ(codes.back(), R);
  EXPECT_FALSE(Control->GetUnconfirmed().Any());
  EXPECT_EQ(Shown(4), 2);
  Device.ClearRequests();
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_THAT(Codes(), ElementsAreArray({cmdGetCurrentTime, cmdGetDeviceStatus}));
}

// The CEC pair likewise.
TEST_F(Outcomes, ACecWriteNeitherAcknowledgedNorReadBackIsUnconfirmedUntilReadAgain) {
  Connect();
  Deaf.Set({}, Every());
  TTicket t;
  Run([&] { return (t = Control->SetCecParams(CecValue(3), Now())).Taken(); });
  EXPECT_EQ(Control->GetOutcome(t.Id), erNotAcknowledged);
  EXPECT_TRUE(Control->GetUnconfirmed().Cec);
  Deaf.Clear();
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_FALSE(Control->GetUnconfirmed().Cec);
  EXPECT_EQ(Control->GetCecParams().LogicalAddress, 7);
}

// Only the acknowledgement is lost: the read-back shows that the device holds the edit.
TEST_F(Outcomes, AWriteWhoseAcknowledgementAloneIsLostIsStored) {
  Connect();
  Deaf.Set({}, Code(W));
  const TTicket t = RunDay(2, 3);
  EXPECT_THAT(Codes(), ElementsAreArray({W, W, W, R}));
  EXPECT_EQ(Control->GetOutcome(t.Id), erStored);
  EXPECT_EQ(Shown(2), 3);
  EXPECT_FALSE(Control->GetUnconfirmed().Any());
}

// The same edit again while the first waits for its refused write is an edit of its own: it is
// written after the first fails, and the device ends with it.
TEST_F(Outcomes, AnEqualEditWhileOneWaitsIsWrittenWhenTheFirstFails) {
  Connect();
  Deaf.Set(Code(W), {});
  TTicket first;
  TTicket second;
  Run([&] { return (first = Control->SetOnOffTime(DayValue(1, 1), Now())).Taken(); },
      [&] {
        ASSERT_TRUE(AwaitRequests(1));
        second = Control->SetOnOffTime(DayValue(1, 1), Now());
        ASSERT_TRUE(second.Taken());
        EXPECT_NE(second.Id, first.Id);
        ASSERT_TRUE(AwaitRequests(3)) << "the first edit's three attempts";
        Deaf.Clear();
      });
  ASSERT_TRUE(WaitUntil([&] { return Control->GetOutcome(second.Id) != erPending; }));
  ASSERT_TRUE(AwaitRequests(7)) << "the second edit's read-back";
  EXPECT_THAT(Codes(), ElementsAreArray({W, W, W, R, R, W, R}));
  EXPECT_EQ(Control->GetOutcome(first.Id), erNotAcknowledged);
  EXPECT_EQ(Control->GetOutcome(second.Id), erStored);
  EXPECT_EQ(Held(1), 1);
  EXPECT_EQ(Shown(1), 1);
}

// A week that sets a day to the edit still waiting for it carries that day as an edit: the
// device ends with the week's value, not the old one.
TEST_F(Outcomes, AWeekRepeatingADayEditStillWaitingWritesThatDay) {
  Device.Update([](sim::TDeviceModel& M) { M.Schedule[1] = DayValue(1, 5); });
  Connect();
  Deaf.Set(Code(W), {});
  TTicket day;
  TWeekTicket week;
  Run([&] { return (day = Control->SetOnOffTime(DayValue(1, 1), Now())).Taken(); },
      [&] {
        ASSERT_TRUE(AwaitRequests(1));
        week = Control->SetOnOffTimes(Week({1, 1, 1, 1, 1, 1, 1}), Now());
        ASSERT_TRUE(week.Taken());
        EXPECT_NE(week.Days[1], kNoEdit) << "Monday equals the edit waiting: still an edit";
        ASSERT_TRUE(AwaitRequests(3));
        Deaf.Clear();
      });
  ASSERT_TRUE(WaitUntil([&] {
    for (const TEditId id : week.Days) {
      if (Control->GetOutcome(id) == erPending) return false;
    }
    return true;
  }));
  EXPECT_EQ(Control->GetOutcome(day.Id), erNotAcknowledged);
  for (std::uint8_t d = 0; d < 7; ++d) {
    EXPECT_EQ(Control->GetOutcome(week.Days[d]), erStored) << int(d);
    EXPECT_EQ(Held(d), 1) << int(d);
    EXPECT_EQ(Shown(d), 1) << int(d);
  }
}

// A week whose writes of two days the device refuses: those two are not acknowledged, the
// others stored; every day shows what the device holds.
TEST_F(Outcomes, AWeekPartlyAcknowledgedSettlesEachDay) {
  Connect();
  Deaf.Set([](const TBytes& Req) { return Req[0] == W && (Req[1] == 3 || Req[1] == 5); }, {});
  TWeekTicket week;
  Run([&] { return (week = Control->SetOnOffTimes(Week({2, 2, 2, 2, 2, 2, 2}), Now())).Taken(); });
  EXPECT_EQ(Device.Requests().size(), 7u + 2u * 2u + 7u + 2u)
      << "two days tried three times and read back twice";
  for (std::uint8_t d = 0; d < 7; ++d) {
    const bool refused = d == 3 || d == 5;
    EXPECT_EQ(Control->GetOutcome(week.Days[d]), refused ? erNotAcknowledged : erStored) << int(d);
    EXPECT_EQ(Held(d), refused ? 0 : 2) << int(d);
    EXPECT_EQ(Shown(d), refused ? 0 : 2) << int(d);
  }
}

// An edit made on the fields of a connection that has ended is refused and sends nothing; the
// other requests likewise.
TEST_F(Outcomes, AnEditForAnEarlierConnectionIsRefused) {
  Connect();
  const std::uint32_t seen = Now();
  Run([&] { return Control->Connect(Device.Path()); });
  ASSERT_EQ(Control->GetState(), stConnected);
  ASSERT_EQ(Now(), seen + 1);
  Device.ClearRequests();
  EXPECT_EQ(Control->SetOnOffTime(DayValue(1, 1), seen).Take, tkOldConnection);
  EXPECT_EQ(Control->SetOnOffTimes(Week({1, 1, 1, 1, 1, 1, 1}), seen).Take, tkOldConnection);
  EXPECT_EQ(Control->SetCecParams(CecValue(2), seen).Take, tkOldConnection);
  EXPECT_EQ(Control->RequestTimeSync(seen).Take, tkOldConnection);
  EXPECT_EQ(Control->TvPowerOn(seen).Take, tkOldConnection);
  EXPECT_EQ(Control->RequestTvPowerState(seen).Take, tkOldConnection);
  EXPECT_EQ(Shown(1), 0);
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_THAT(Codes(), ElementsAreArray({cmdGetCurrentTime, cmdGetDeviceStatus}));
  EXPECT_EQ(Control->SetOnOffTime(DayValue(1, 1), seen + 1).Take, tkTaken);
}

// The line fails while edits wait: the one on the line is cut off (the device may hold it), the
// one never sent is dropped; neither shows.
TEST_F(Outcomes, ALossWithEditsWaitingDropsThemAll) {
  Connect();
  sim::TFaults slow;
  slow.DelayMs = 300;
  Device.SetFaults(slow);
  TTicket day;
  TTicket cec;
  Run([&] { return (day = Control->SetOnOffTime(DayValue(1, 1), Now())).Taken(); },
      [&] {
        ASSERT_TRUE(AwaitRequests(1));
        cec = Control->SetCecParams(CecValue(2), Now());
        ASSERT_TRUE(cec.Taken());
        Unplug(Device);
      });
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnectionLost; }));
  EXPECT_EQ(Control->GetOutcome(day.Id), erCutOff);
  EXPECT_EQ(Control->GetOutcome(cec.Id), erDropped);
  EXPECT_EQ(Shown(1), 0);
  EXPECT_EQ(Control->GetCecParams().LogicalAddress, 4);
}

// The other requests: acknowledged, or not answered. The television state's three attempts
// outlast the silence after which the device counts as gone: it was sent, and cut off.
TEST_F(Outcomes, ClockAndTelevisionRequestsTellWhetherTheDeviceAnswered) {
  Connect();
  struct TCase {
    const char* Name;
    std::function<TTicket(TQEVControl&, std::uint32_t)> Post;
    std::uint8_t Code;
    TEditResult Unanswered;
  };
  const TCase cases[] = {
      {"time sync", [](TQEVControl& C, std::uint32_t N) { return C.RequestTimeSync(N); },
       cmdSetCurrentTime, erNotAcknowledged},
      {"tv on", [](TQEVControl& C, std::uint32_t N) { return C.TvPowerOn(N); }, cmdSetTvPower,
       erNotAcknowledged},
      {"tv state", [](TQEVControl& C, std::uint32_t N) { return C.RequestTvPowerState(N); },
       cmdGetTvPowerState, erNotAcknowledged},
  };
  for (const TCase& c : cases) {
    for (const bool deaf : {false, true}) {
      if (deaf) {
        Deaf.Set(Code(c.Code), {});
        // A clock the ignored sync leaves a year behind the PC's.
        Device.Update([](sim::TDeviceModel& M) {
          M.RawClock = true;
          M.RawClockBytes = {0, 0, 0, 1, 1, 99, 5};
        });
      } else {
        Deaf.Clear();
      }
      TTicket t;
      Run([&] { return (t = c.Post(*Control, Now())).Taken(); });
      EXPECT_EQ(Control->GetOutcome(t.Id), deaf ? c.Unanswered : erStored)
          << c.Name << (deaf ? ", not answered" : ", answered");
    }
  }
  Deaf.Clear();
}

// A television state read on one connection is not shown on the next.
TEST_F(Outcomes, ATelevisionStateBelongsToTheConnectionItWasAskedOn) {
  Device.Update([](sim::TDeviceModel& M) { M.TvPowerState = tvOff; });
  Connect();
  Run([&] { return Control->RequestTvPowerState(Now()).Taken(); });
  ASSERT_EQ(Control->GetTvPowerState(), tvOff);
  Run([&] { return Control->Connect(Device.Path()); });
  EXPECT_EQ(Control->GetTvPowerState(), kTvStateNotAsked);
}

// ---- The seeded random run ----

// Edits of days, the week and the CEC pair at random, while the device answers, goes silent,
// stores without answering, answers late, twice or in two pieces, holds each reply back until
// the next request, sends a cut-off frame before each reply, answers some replies (most of
// those to reads) up to 10 s late on the controller's clock, in no real time (telling the value
// of their time) while the user sets one day again and again, acknowledges writes it does
// not store, goes silent at a write (having stored it or not), or drops its line and another
// device is connected, which may hold a day no calendar has. At every step, while connected:
// each setting shows what the device holds, unless an edit of it is pending or it is marked
// unconfirmed. An edit found unchanged is one whose setting the controller knows: not
// unconfirmed, and what the device holds. After every step that settles: every id that was
// taken has one outcome that never changes, nothing is pending, and what the controller shows
// is what the device holds, unless marked unconfirmed; an id whose outcome is stored and that
// is the latest edit of its setting is what the device holds.
TEST_F(Outcomes, ASeededRandomRunKeepsEveryOutcomeAndShowsOnlyTheDevice) {
  const char* seedText = std::getenv("QEV_RANDOM_SEED");
  const std::uint32_t seed = seedText != nullptr ? static_cast<std::uint32_t>(std::stoul(seedText))
                                                 : std::random_device{}();
  const char* stepsText = std::getenv("QEV_RANDOM_STEPS");
  const int steps = stepsText != nullptr ? std::stoi(stepsText) : 2000;
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (replay with QEV_RANDOM_SEED=" + std::to_string(seed) + ")");
  // Also said at the start, so that a run that does not end names its seed.
  std::cout << "seed " << seed << "\n" << std::flush;
  std::mt19937 random(seed);
  const auto pick = [&](int N) { return static_cast<int>(random() % static_cast<unsigned>(N)); };

  auto device = std::make_unique<sim::TDeviceSimulator>();
  auto deaf = std::make_unique<TDeafness>(*device);
  // Replies deferred on the controller's clock go out as its time passes, to whichever device is
  // plugged in.
  std::mutex pluggedLock;
  sim::TDeviceSimulator* plugged = device.get();
  Clock.SetOnTick([&] {
    std::lock_guard<std::mutex> lock(pluggedLock);
    if (plugged != nullptr) plugged->SendDueReplies();
  });
  // While replies come late, a read that nothing answers must not wait the port's time-out in
  // real time, or the controller's clock would crawl and no reply could come later than a few
  // of its attempts within the run. So the device sends a frame that answers nothing (an empty
  // one) when it holds a reply back and after every pause of the controller: each read gets it
  // at once, and the late replies come by the controller's clock alone, in step with its reads.
  std::atomic<bool> filling{false};
  const TBytes filler{PKT_START, PKT_END};
  Clock.SetAfterSleep([&] {
    if (!filling) return;
    std::lock_guard<std::mutex> lock(pluggedLock);
    if (plugged != nullptr) plugged->SendRaw(filler);
  });
  // However the run ends, the worker stops before what the hooks reach goes.
  struct TUnhook {
    std::unique_ptr<TQEVControl>& Control;
    TFakeClock& Clock;
    ~TUnhook() {
      Control.reset();
      Clock.SetOnTick({});
      Clock.SetAfterSleep({});
    }
  } unhook{Control, Clock};
  // A new device holds, a third of the time, a day no calendar has.
  const auto maybeImpossible = [&](sim::TDeviceSimulator& D) {
    if (pick(3) != 0) return;
    const auto day = static_cast<std::uint8_t>(pick(7));
    const int part = pick(3);
    D.Update([day, part](sim::TDeviceModel& M) {
      TScheduleDay& d = M.Schedule[day];
      d.On.Enabled = 1;
      d.On.Hour = part == 0 ? 25 : 7;
      d.On.Minute = part == 1 ? 61 : 0;
      d.Off.Enabled = 1;
      d.Off.Hour = part == 2 ? 99 : 22;
    });
  };
  maybeImpossible(*device);
  // What the babble left in the line can spoil the one attempt of the ping: a second connect
  // finds the line clean.
  const auto connectTo = [&] {
    Ports.Set({device->ListedName()});
    for (int attempt = 0; attempt < 3 && Control->GetState() != stConnected; ++attempt) {
      ASSERT_TRUE(WaitUntil([&] { return Control->MailboxFree(); }));
      Run([&] { return Control->Connect(device->Path()); });
    }
    ASSERT_EQ(Control->GetState(), stConnected)
        << "state " << int(Control->GetState()) << ", " << device->Requests().size()
        << " requests, open error " << int(Control->GetOpenError().Kind) << " " << [&] {
             std::string codes;
             for (const TBytes& r : device->Requests()) codes += static_cast<char>(r[0]);
             return codes;
           }();
  };
  Start();
  ASSERT_NO_FATAL_FAILURE(connectTo());

  std::map<TEditId, TEditResult> settled;
  struct TLatest {
    TEditId Id = kNoEdit;
    int Value = 0;
  };
  std::array<TLatest, 7> latestDay{};
  TLatest latestCec;
  std::vector<TEditId> taken;
  // 0 answers, 1 silent, 2 stores some settings without answering, 3 late, 4 twice, 5 in two
  // pieces, 6 held back until the next request, 7 after a cut-off frame, 8 some replies up to
  // 10 s late on the controller's clock, 9 acknowledges some writes without storing them, 10
  // silent from a write on.
  int mode = 0;
  int unchanged = 0;
  int impossibleSeen = 0;
  std::array<int, 11> faultRuns{};
  // Each setting shows what the device holds, unless an edit of it is pending or it is marked
  // unconfirmed; looked at only while one connection holds throughout.
  const auto checkShown = [&] {
    const std::uint32_t connection = Control->GetConnectionCount();
    if (Control->GetState() != stConnected) return;
    const TUnconfirmed unknown = Control->GetUnconfirmed();
    std::array<bool, 7> pending{};
    for (std::uint8_t d = 0; d < 7; ++d) {
      pending[d] = latestDay[d].Id != kNoEdit && Control->GetOutcome(latestDay[d].Id) == erPending;
    }
    const bool cecPending =
        latestCec.Id != kNoEdit && Control->GetOutcome(latestCec.Id) == erPending;
    std::array<TScheduleDay, 7> shown;
    Control->GetOnOffTimes(shown);
    const TCecParams cec = Control->GetCecParams();
    const sim::TDeviceModel held = device->Model();
    if (Control->GetState() != stConnected || Control->GetConnectionCount() != connection) return;
    for (std::uint8_t d = 0; d < 7; ++d) {
      if (pending[d] || unknown.Days[d]) continue;
      ASSERT_EQ(shown[d].Times(), held.Schedule[d].Times())
          << "day " << int(d) << " shows " << ValueOf(shown[d]) << ", the device holds "
          << ValueOf(held.Schedule[d]);
      if (ImpossibleTimes(held.Schedule[d]) != 0) {
        ++impossibleSeen;
        ASSERT_NE(ImpossibleTimes(shown[d]), 0) << "day " << int(d);
      }
    }
    if (!cecPending && !unknown.Cec) {
      ASSERT_EQ(cec.LogicalAddress, held.LogicalAddress);
      ASSERT_EQ(cec.HdmiInput, held.HdmiInput);
    }
  };
  int faultSteps = 0;
  std::uint32_t faultStart = 0;
  int lateDay = 0;
  // How long the runs of late replies lasted on the controller's clock, and how many replies
  // came later than an attempt listens for one.
  std::uint64_t lateRunMs = 0;
  auto lateReplies = std::make_shared<std::atomic<int>>(0);
  const auto endFault = [&] {
    if (mode == 8) lateRunMs += static_cast<std::uint32_t>(Clock.GetTickCount() - faultStart);
    mode = 0;
    filling = false;
    Clock.SetAwaitLimit(std::numeric_limits<std::uint32_t>::max());
  };
  int settles = 0;
  int drops = 0;

  // Steps post without waiting for the worker, a few milliseconds apart, so that edits meet
  // the commands still running; one step in forty waits until the worker is idle and checks.
  for (int step = 0; step < steps && !HasFailure(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_NO_FATAL_FAILURE(checkShown());
    // While replies come late or writes are forgotten, the user waits for the worker before each
    // step, so that edits of one setting follow each other into those faults.
    if (mode == 8 || mode == 9) {
      ASSERT_TRUE(
          WaitUntil([&] { return Control->MailboxFree() || Control->GetState() != stConnected; }));
    }
    if (faultSteps > 0 && --faultSteps == 0) {
      endFault();
      deaf->Clear();
    }
    // Unchanged only for what the controller knows the device holds: no edit of the setting
    // waits (so nothing can make it unconfirmed since), and the device holds the value.
    const auto checkUnchanged = [&](std::uint8_t Day, int V) {
      ++unchanged;
      ASSERT_FALSE(Control->GetUnconfirmed().Days[Day])
          << "unchanged while unconfirmed, day " << int(Day);
      ASSERT_EQ(ValueOf(device->Model().Schedule[Day]), V) << "unchanged, day " << int(Day);
    };
    const int action = pick(1000);
    const bool connected = Control->GetState() == stConnected;
    if (action < 14 && mode == 0) {
      // The late replies come up most, as they can tell an old value after a write, and the
      // stores without answers next, as they make settings unconfirmed.
      const int r = pick(16);
      mode = r < 3 ? 2 : r == 3 ? 1 : r < 12 ? r - 1 : 8;
      // Long enough for writes of the muted settings to settle, and for the user to set them
      // again, while the device still stores without answering (or answers late, or forgets);
      // the late replies longer than most, as they harm only a setting written again soon
      // after a read of it went unanswered.
      faultSteps = mode == 2   ? 200 + pick(400)
                   : mode == 8 ? 30 + pick(90)
                   : mode == 9 ? 10 + pick(30)
                               : 10 + pick(100);
      ++faultRuns[static_cast<std::size_t>(mode)];
      faultStart = Clock.GetTickCount();
      lateDay = pick(7);
      if (mode == 1) deaf->Set(Every(), {});
      if (mode == 2) {
        // Some days' and perhaps the CEC pair's writes stored and their answers lost, read-backs
        // unanswered: those settings become unconfirmed while the device still answers the rest.
        const int days = 1 + pick(127);
        const bool cec = pick(2) == 0;
        deaf->Set({}, [days, cec](const TBytes& R) {
          if (R.size() > 1 && (R[0] == cmdSetOnOffTime || R[0] == cmdGetOnOffTime)) {
            return R[1] < 7 && ((days >> R[1]) & 1) != 0;
          }
          return cec && (R[0] == cmdSetCecParams || R[0] == cmdGetCecParams);
        });
      }
      if (mode == 10) {
        // Silent from the first write on, which it stores (without a word) or not.
        auto armed = std::make_shared<std::atomic<bool>>(false);
        const bool stores = pick(2) == 0;
        const auto isWrite = [](const TBytes& R) {
          return R[0] == cmdSetOnOffTime || R[0] == cmdSetCecParams;
        };
        deaf->Set(
            [armed, stores, isWrite](const TBytes& R) {
              if (armed->load()) return true;
              if (!isWrite(R)) return false;
              armed->store(true);
              return !stores;
            },
            [stores, isWrite](const TBytes& R) { return stores && isWrite(R); });
      }
      if (mode >= 3 && mode <= 9) {
        sim::TFaults f;
        f.DelayMs = mode == 3 ? 200 + static_cast<std::uint32_t>(pick(900)) : 0;
        f.RepeatReply = mode == 4;
        f.RepeatGapMs = static_cast<std::uint32_t>(pick(400));
        f.SplitReply = mode == 5;
        f.HoldBack = mode == 6;
        f.CutFrameBefore = mode == 7;
        if (mode == 8) {
          // A share of the replies comes up to 10 s late, and most replies to the reads of the
          // settings: a write of a setting then meets several replies that its earlier reads
          // still owe, telling the value from before the write.
          struct TLate {
            std::mutex Lock;
            std::mt19937 Random;
            int Percent;
            int ReadPercent;
          };
          auto late = std::make_shared<TLate>();
          late->Random.seed(static_cast<std::uint32_t>(random()));
          late->Percent = 5 + pick(30);
          late->ReadPercent = 70 + pick(25);
          // The filler goes out from the device's own thread, before the reply it stands for.
          sim::TDeviceSimulator& sender = *device;
          f.Defer = [late, &sender, filler, lateReplies](const TBytes& R) -> std::uint32_t {
            const bool read = R[0] == cmdGetCecParams || R[0] == cmdGetOnOffTime;
            std::uint32_t ms = 0;
            {
              std::lock_guard<std::mutex> lock(late->Lock);
              const int percent = read ? late->ReadPercent : late->Percent;
              if (static_cast<int>(late->Random() % 100) >= percent) return 0;
              ms = 1 + late->Random() % 10'000;
            }
            if (ms > kReadShape.Reads * TExchange::kReadPauseMs) ++*lateReplies;
            sender.SendRaw(filler);
            return ms;
          };
          f.DeferClock = [this] { return Clock.GetTickCount(); };
          filling = true;
          // The user edits again the moment the worker is idle: were the idle worker's waits to
          // pass time, every late reply would have come and gone before the next edit.
          Clock.SetAwaitLimit(0);
        }
        if (mode == 9) {
          // Some days' and perhaps the CEC pair's writes acknowledged and not stored.
          const int days = 1 + pick(127);
          const bool cec = pick(2) == 0;
          f.Forget = [days, cec](const TBytes& R) {
            if (R[0] == cmdSetOnOffTime) return R.size() > 1 && R[1] < 7 && ((days >> R[1]) & 1);
            return cec && R[0] == cmdSetCecParams;
          };
        }
        device->SetFaults(f);
      }
    } else if ((action >= 14 && action < 19) ||
               (action >= 975 && Control->GetState() == stConnectionLost)) {
      // The line drops (or a silence lost the connection); another device comes, and the user
      // connects to it.
      ++drops;
      deaf.reset();
      {
        std::lock_guard<std::mutex> lock(pluggedLock);
        plugged = nullptr;
      }
      Unplug(*device);
      ASSERT_TRUE(WaitUntil([&] {
        Control->RequestRefresh();
        return Control->GetState() == stConnectionLost || Control->GetState() == stConnecting;
      }));
      device = std::make_unique<sim::TDeviceSimulator>();
      maybeImpossible(*device);
      {
        std::lock_guard<std::mutex> lock(pluggedLock);
        plugged = device.get();
      }
      deaf = std::make_unique<TDeafness>(*device);
      endFault();
      faultSteps = 0;
      ASSERT_NO_FATAL_FAILURE(connectTo());
      latestDay = {};
      latestCec = {};
    } else if (action < 550) {
      // While replies come late, the user sets one day again and again, so that its writes
      // follow reads of it that went unanswered.
      const auto day = static_cast<std::uint8_t>(mode == 8 && pick(3) != 0 ? lateDay : pick(7));
      // A third of the time the user enters again the value the day shows.
      const int shown = Shown(day);
      const int v = pick(3) == 0 && shown >= 0 ? shown : 1 + pick(4);
      const TTicket t = Control->SetOnOffTime(DayValue(day, v), Now());
      if (t.Taken()) {
        taken.push_back(t.Id);
        latestDay[day] = {t.Id, v};
      }
      if (t.Take == tkUnchanged) {
        ASSERT_NO_FATAL_FAILURE(checkUnchanged(day, v));
      }
    } else if (action < 600) {
      std::array<int, 7> values{};
      for (int& v : values) v = 1 + pick(4);
      const TWeekTicket t = Control->SetOnOffTimes(Week(values), Now());
      for (std::uint8_t d = 0; d < 7 && t.Take == tkUnchanged; ++d) {
        ASSERT_NO_FATAL_FAILURE(checkUnchanged(d, values[d]));
      }
      for (std::uint8_t d = 0; d < 7 && t.Taken(); ++d) {
        if (t.Days[d] == kNoEdit) continue;
        taken.push_back(t.Days[d]);
        latestDay[d] = {t.Days[d], values[d]};
      }
    } else if (action < 800) {
      const int shown = Control->GetCecParams().LogicalAddress - 4;
      const int v = pick(3) == 0 && shown >= 0 && shown < 4 ? shown : pick(4);
      const TTicket t = Control->SetCecParams(CecValue(v), Now());
      if (t.Taken()) {
        taken.push_back(t.Id);
        latestCec = {t.Id, v};
      }
      if (t.Take == tkUnchanged) {
        ++unchanged;
        ASSERT_FALSE(Control->GetUnconfirmed().Cec) << "unchanged while unconfirmed, CEC";
        ASSERT_EQ(device->Model().LogicalAddress, CecValue(v).LogicalAddress) << "unchanged, CEC";
      }
    } else if (action < 975) {
      Control->RequestRefresh();
    } else if (connected && (mode == 0 || mode == 8 || mode == 9)) {
      // (The late replies and the writes not stored leave every setting knowable.)
      // Settles: once a refresh posted now has run, the worker holds nothing.
      ASSERT_TRUE(WaitUntil([&] { return Control->MailboxFree(); }));
      ASSERT_TRUE(PostAndAwaitDone(
          *Control, [&] { return Control->RequestRefresh() || Control->GetState() != stConnected; },
          {}, std::chrono::seconds(60)));
      ASSERT_TRUE(WaitUntil([&] { return Control->MailboxFree(); }));
      ++settles;
      for (const TEditId id : taken) {
        const TEditResult r = Control->GetOutcome(id);
        ASSERT_NE(r, erPending) << "id " << id;
        const auto [it, fresh] = settled.emplace(id, r);
        ASSERT_EQ(it->second, r) << "id " << id << " changed its outcome";
      }
      if (Control->GetState() != stConnected) continue;
      const sim::TDeviceModel held = device->Model();
      const TUnconfirmed unknown = Control->GetUnconfirmed();
      std::array<TScheduleDay, 7> shown;
      Control->GetOnOffTimes(shown);
      for (std::uint8_t d = 0; d < 7; ++d) {
        if (!unknown.Days[d]) {
          ASSERT_EQ(shown[d].Times(), held.Schedule[d].Times()) << "day " << int(d);
        }
        if (latestDay[d].Id != kNoEdit && Control->GetOutcome(latestDay[d].Id) == erStored) {
          ASSERT_EQ(ValueOf(held.Schedule[d]), latestDay[d].Value) << "day " << int(d);
        }
      }
      const TCecParams cec = Control->GetCecParams();
      if (!unknown.Cec) {
        ASSERT_EQ(cec.LogicalAddress, held.LogicalAddress);
        ASSERT_EQ(cec.HdmiInput, held.HdmiInput);
      }
      if (latestCec.Id != kNoEdit && Control->GetOutcome(latestCec.Id) == erStored) {
        ASSERT_EQ(held.LogicalAddress, CecValue(latestCec.Value).LogicalAddress);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(settles, 0);
  std::printf(
      "seed %u: %d steps, %d settled, %zu edits taken, %d unchanged, %d lines dropped, %d looks "
      "at an impossible day; fault runs: %d silent, %d mute, %d late, %d twice, %d split, %d held "
      "back, %d cut frame, %d up to 10 s late (%.1f s on the controller's clock, %d replies later "
      "than an attempt's reads), %d not stored, %d silent at a write\n",
      seed, steps, settles, taken.size(), unchanged, drops, impossibleSeen, faultRuns[1],
      faultRuns[2], faultRuns[3], faultRuns[4], faultRuns[5], faultRuns[6], faultRuns[7],
      faultRuns[8], static_cast<double>(lateRunMs) / 1000.0, lateReplies->load(), faultRuns[9],
      faultRuns[10]);
}

}  // namespace
}  // namespace qev::test
