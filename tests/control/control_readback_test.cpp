// A write is judged by what the device shows afterwards: a reply that comes late to a read from
// before the write is never taken as the write's read-back, a read-back that differs is read
// once more, a device that acknowledges without storing is told apart, a value no day or
// calendar has is read and mended, and a clock sync is judged by the clock read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "control_fixture.h"
#include "deafness.h"
#include "support/day_values.h"

namespace qev::test {
namespace {

using support::DayValue;
using support::ValueOf;
using ::testing::AnyOf;

TCecParams Cec(std::uint8_t Address, std::uint8_t Input) {
  TCecParams p;
  p.LogicalAddress = Address;
  p.HdmiInput = Input;
  return p;
}

// The request codes the device received.
std::vector<std::uint8_t> CodesOf(const std::vector<TBytes>& Requests) {
  std::vector<std::uint8_t> codes;
  for (const TBytes& r : Requests) codes.push_back(r[0]);
  return codes;
}

class ReadBacks : public TControlFixture {
 protected:
  std::uint32_t Now() { return Control->GetConnectionCount(); }
  int ShownDay(std::uint8_t Day) {
    TWeekTimes week;
    Control->GetOnOffTimes(week);
    return ValueOf(week[Day]);
  }
  // Replies deferred on the controller's own clock go out as its time passes.
  void DeferOnTheControllersClock(std::function<std::uint32_t(const TBytes&)> Defer) {
    sim::TFaults f;
    f.Defer = std::move(Defer);
    f.DeferClock = [this] { return Clock.GetTickCount(); };
    Device.SetFaults(f);
    Clock.SetOnTick([this] { Device.SendDueReplies(); });
  }
};

// The CEC read-back of a first edit goes unanswered three times; its replies, which tell the
// value of that edit, come seconds later, spread over the read-back of the next edit, whose own
// replies are late too. None of them may be taken as the second edit's read-back: the
// controller shows what the device holds, and the edit is stored.
TEST_F(ReadBacks, ALateReplyToAReadBeforeAWriteIsNeverItsReadBack) {
  Connect();
  auto reads = std::make_shared<std::atomic<int>>(0);
  // The first edit's three read-back attempts go out 1250 ms apart; their replies come 4.0,
  // 4.6 and 5.2 s after the first, into the window of the second edit's read-back (and of its
  // second read); every later reply comes 3 s after its request.
  DeferOnTheControllersClock([reads](const TBytes& R) -> std::uint32_t {
    if (R[0] != cmdGetCecParams) return 0;
    switch ((*reads)++) {
      case 0:
        return 4000;
      case 1:
        return 3350;
      case 2:
        return 2700;
      default:
        return 3000;
    }
  });
  TTicket first;
  TTicket second;
  Run([&] { return (first = Control->SetCecParams(Cec(5, 1), Now())).Taken(); },
      [&] {
        // Posted while the first edit's read-back runs: taken as soon as it ends.
        ASSERT_TRUE(WaitUntil([&] { return reads->load() >= 1; }));
        second = Control->SetCecParams(Cec(7, 1), Now());
        ASSERT_TRUE(second.Taken());
      });
  ASSERT_TRUE(WaitUntil([&] { return Control->GetOutcome(second.Id) != erPending; }));
  EXPECT_EQ(Control->GetOutcome(first.Id), erStored) << "acknowledged; nothing read says else";
  EXPECT_EQ(Device.Model().LogicalAddress, 7);
  EXPECT_EQ(Control->GetCecParams().LogicalAddress, 7) << "a late reply of the value before";
  EXPECT_EQ(Control->GetOutcome(second.Id), erStored);
  Clock.SetOnTick({});
}

// A write the device acknowledges: its read-back decides. A read-back that differs is read once
// more, and that second read is the device's answer; when it still differs, the device did not
// store the edit, and the cache shows what it holds.
TEST_F(ReadBacks, AnAcknowledgedWriteIsJudgedByItsReadBackReadTwiceWhenItDiffers) {
  struct TCase {
    const char* Name;
    bool Day;             // Monday, or the CEC pair
    bool Forgotten;       // acknowledged and not stored
    bool StaleFirstRead;  // the first read-back is answered by a reply of the value before
    TEditResult Outcome;
    std::vector<std::uint8_t> Codes;
  };
  const std::uint8_t S = cmdSetOnOffTime;
  const std::uint8_t R = cmdGetOnOffTime;
  const std::uint8_t U = cmdSetCecParams;
  const std::uint8_t T = cmdGetCecParams;
  const TCase cases[] = {
      {"a day stored", true, false, false, erStored, {S, R}},
      {"a day acknowledged and not stored", true, true, false, erNotStored, {S, R, R}},
      {"a day whose first read-back is stale", true, false, true, erStored, {S, R, R}},
      {"the CEC pair stored", false, false, false, erStored, {U, T}},
      {"the CEC pair acknowledged and not stored", false, true, false, erNotStored, {U, T, T}},
      {"the CEC pair whose first read-back is stale", false, false, true, erStored, {U, T, T}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Control.reset();
    Device.SetModel({});
    Device.SetFaults({});
    Connect();
    const std::uint8_t write = c.Day ? S : U;
    const std::uint8_t read = c.Day ? R : T;
    sim::TFaults f;
    f.Forget = [c, write](const TBytes& Req) { return c.Forgotten && Req[0] == write; };
    // The stale reply stands in for the first read's own, which the device never sends.
    auto reads = std::make_shared<std::atomic<int>>(0);
    f.Ignore = [c, read, reads](const TBytes& Req) {
      return c.StaleFirstRead && Req[0] == read && (*reads)++ == 0;
    };
    Device.SetFaults(f);
    const TBytes stale = c.Day ? TBytes{R, 1, 0, 0, 0, 0, 0, 0} : TBytes{T, 4, 1};
    TTicket t;
    Run(
        [&] {
          t = c.Day ? Control->SetOnOffTime(DayValue(1, 2), Now())
                    : Control->SetCecParams(Cec(9, 3), Now());
          return t.Taken();
        },
        [&] {
          if (!c.StaleFirstRead) return;
          ASSERT_TRUE(AwaitRequests(2));
          Device.SendRaw(Frame(stale));
        });
    EXPECT_EQ(Control->GetOutcome(t.Id), c.Outcome);
    EXPECT_EQ(CodesOf(Device.Requests()), c.Codes);
    const sim::TDeviceModel held = Device.Model();
    if (c.Day) {
      EXPECT_EQ(ShownDay(1), ValueOf(held.Schedule[1]));
      EXPECT_EQ(ValueOf(held.Schedule[1]), c.Forgotten ? 0 : 2);
    } else {
      EXPECT_EQ(Control->GetCecParams().LogicalAddress, held.LogicalAddress);
      EXPECT_EQ(held.LogicalAddress, c.Forgotten ? 4 : 9);
    }
    EXPECT_FALSE(Control->GetUnconfirmed().Any()) << "the device's value is known";
  }
}

// A device that holds a value no day or calendar has answered its identification: it is
// connected, the value shows as the device holds it and is named impossible, and a write over
// it mends it.
TEST_F(ReadBacks, AnImpossibleStoredValueIsShownAndCanBeWrittenOver) {
  Device.Update([](sim::TDeviceModel& M) {
    M.Schedule[1].On = At(25, 0);
    M.RawClock = true;
    M.RawClockBytes = {0, 61, 25, 32, 13, 24, 1};
  });
  Connect();
  ASSERT_EQ(Control->GetState(), stConnected);
  TWeekTimes week;
  Control->GetOnOffTimes(week);
  EXPECT_EQ(week[1].On.Hour, 25);
  EXPECT_EQ(ImpossibleTimes(week[1]), kImpossibleOn);
  EXPECT_EQ(ImpossibleTimes(week[2]), 0);
  EXPECT_TRUE(ImpossibleClock(Control->GetCurrentTime()));

  TTicket day;
  Run([&] { return (day = Control->SetOnOffTime(DayValue(1, 1), Now())).Taken(); });
  EXPECT_EQ(Control->GetOutcome(day.Id), erStored);
  EXPECT_EQ(ValueOf(Device.Model().Schedule[1]), 1);
  Control->GetOnOffTimes(week);
  EXPECT_EQ(ImpossibleTimes(week[1]), 0);
  TTicket sync;
  Run([&] { return (sync = Control->RequestTimeSync(Now())).Taken(); });
  EXPECT_EQ(Control->GetOutcome(sync.Id), erStored);
  EXPECT_FALSE(ImpossibleClock(Control->GetCurrentTime()));
}

// A clock sync is judged by the clock read back: a device that acknowledges it and keeps its
// own clock did not store it, and the clock read shows; one that takes it, stored.
TEST_F(ReadBacks, AClockSyncIsJudgedByTheClockReadBack) {
  Connect();
  Clock.SetNow({2024, 3, 10, 14, 5, 9, 0, 0});
  for (const bool forgotten : {true, false}) {
    SCOPED_TRACE(forgotten ? "acknowledged, clock kept" : "taken");
    Device.Update([](sim::TDeviceModel& M) {
      M.RawClock = true;
      M.RawClockBytes = {9, 5, 14, 10, 3, 23, 5};  // a year behind
    });
    sim::TFaults f;
    f.Forget = [forgotten](const TBytes& R) { return forgotten && R[0] == cmdSetCurrentTime; };
    Device.SetFaults(f);
    Device.ClearRequests();
    TTicket sync;
    Run([&] { return (sync = Control->RequestTimeSync(Now())).Taken(); });
    EXPECT_EQ(Control->GetOutcome(sync.Id), forgotten ? erNotStored : erStored);
    EXPECT_EQ(Control->GetCurrentTime().Year, forgotten ? 23 : 24);
    EXPECT_EQ(CodesOf(Device.Requests()).front(), cmdSetCurrentTime);
  }
}

// A device takes Monday's edit, or not, and falls silent before it answers; the connection is
// lost, and once the device answers again the retry connects to it. The edit belongs to the lost
// connection: it is named among its lost edits with whether the device now holds it, and what
// shows is what the device holds, nothing unconfirmed.
TEST_F(ReadBacks, ALostConnectionNamesItsEditsWithWhatTheDeviceNowHolds) {
  for (const bool stores : {true, false}) {
    SCOPED_TRACE(stores ? "stored before the silence" : "not stored");
    Control.reset();
    Device.SetModel({});
    Device.SetFaults({});
    Connect();
    const std::uint32_t lostConnection = Now();
    TTicket t;
    {
      TDeafness deaf(Device);
      const auto monday = [](const TBytes& R) {
        return R[0] == cmdSetOnOffTime && R.size() > 1 && R[1] == 1;
      };
      if (stores) {
        deaf.Set([monday](const TBytes& R) { return !monday(R); }, monday);
      } else {
        deaf.Set([](const TBytes&) { return true; }, {});
      }
      Run([&] { return (t = Control->SetOnOffTime(DayValue(1, 2), Now())).Taken(); });
      ASSERT_TRUE(WaitUntil([&] {
        Control->RequestRefresh();
        return Control->GetState() != stConnected;
      }));
      deaf.Clear();
    }
    ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
    EXPECT_EQ(Now(), lostConnection + 1);
    const TLostEdits lost = Control->GetLostEdits();
    EXPECT_EQ(lost.Connection, lostConnection);
    ASSERT_EQ(lost.Edits.size(), 1u);
    const TLostEdit& edit = lost.Edits[0];
    EXPECT_EQ(edit.Id, t.Id);
    EXPECT_FALSE(edit.Cec);
    EXPECT_EQ(edit.Day, 1);
    EXPECT_THAT(edit.Outcome, AnyOf(erNotAcknowledged, erCutOff));
    EXPECT_EQ(Control->GetOutcome(t.Id), edit.Outcome);
    EXPECT_EQ(edit.Held, stores ? hdHeld : hdNotHeld);
    EXPECT_EQ(ShownDay(1), stores ? 2 : 0);
    EXPECT_EQ(ValueOf(Device.Model().Schedule[1]), stores ? 2 : 0);
    EXPECT_FALSE(Control->GetUnconfirmed().Any());
  }
}

}  // namespace
}  // namespace qev::test
