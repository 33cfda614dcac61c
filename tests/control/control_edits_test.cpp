// Edits on their way to the device: the device gets the edit the user made last, a read-back
// does not undo an edit still to be sent, and a write the device never acknowledged does not
// show as stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "control_fixture.h"
#include "support/day_values.h"

namespace qev::test {
namespace {

using ::testing::ElementsAre;

std::uint8_t Packed(const TSwitchTime& Time) {
  return static_cast<std::uint8_t>((Time.Enabled ? 0x80 : 0) | Time.Second);
}

// The device's answer to the read of a day.
TBytes DayReply(const sim::TDeviceModel& Model, std::uint8_t Day) {
  const auto& d = Model.Schedule[Day];
  return {cmdGetOnOffTime, Day,           Packed(d.On), d.On.Minute,
          d.On.Hour,       Packed(d.Off), d.Off.Minute, d.Off.Hour};
}

// Edit v of Monday's times; edit 0 is what a new device holds (nothing set).
TScheduleDay MondayEdit(int V) { return support::DayValue(1, V); }

int MondayValue(const TDayTimes& Day) { return support::ValueOf(Day, 4); }

// Edit v of the CEC parameters; edit 0 is what a new device holds (address 4, input 1).
TCecParams CecEdit(int V) {
  TCecParams p;
  p.LogicalAddress = static_cast<std::uint8_t>(4 + V);
  p.HdmiInput = static_cast<std::uint8_t>(1 + V);
  return p;
}

template <typename TParams>
int CecValue(const TParams& P) {
  return P.LogicalAddress == P.HdmiInput + 3 ? P.LogicalAddress - 4 : -1;
}

// One kind of edit, with the requests it makes and where its value shows.
struct TEditKind {
  const char* Name;
  std::function<bool(TQEVControl&, int)> Edit;
  std::uint8_t Write;  // the request's code
  std::uint8_t Read;   // the read-back's code
  std::function<int(TQEVControl&)> Shown;
  std::function<int(const sim::TDeviceModel&)> Held;
  std::function<TBytes(const sim::TDeviceModel&)> ReadReply;  // the device's answer to Read
};

void PrintTo(const TEditKind& Kind, std::ostream* Out) { *Out << Kind.Name; }

const TEditKind kKinds[] = {
    {"Day",
     [](TQEVControl& C, int V) {
       return C.SetOnOffTime(MondayEdit(V), C.GetConnectionCount()).Taken();
     },
     cmdSetOnOffTime, cmdGetOnOffTime,
     [](TQEVControl& C) {
       std::array<TScheduleDay, 7> week;
       C.GetOnOffTimes(week);
       return MondayValue(week[1]);
     },
     [](const sim::TDeviceModel& M) { return MondayValue(M.Schedule[1]); },
     [](const sim::TDeviceModel& M) { return DayReply(M, 1); }},
    {"Cec",
     [](TQEVControl& C, int V) {
       return C.SetCecParams(CecEdit(V), C.GetConnectionCount()).Taken();
     },
     cmdSetCecParams, cmdGetCecParams, [](TQEVControl& C) { return CecValue(C.GetCecParams()); },
     [](const sim::TDeviceModel& M) { return CecValue(M); },
     [](const sim::TDeviceModel& M) {
       return TBytes{cmdGetCecParams, M.LogicalAddress, M.HdmiInput};
     }},
};

class Edits : public TControlFixture, public ::testing::WithParamInterface<TEditKind> {
 protected:
  // The device records the requests for which Which returns true (the first Count of them)
  // and does not answer them.
  void Ignore(std::function<bool(const TBytes&)> Which, int Count = 1000) {
    auto left = std::make_shared<std::atomic<int>>(Count);
    sim::TFaults f;
    f.Ignore = [Which, left](const TBytes& Request) {
      return Which(Request) && left->fetch_sub(1) > 0;
    };
    Device.SetFaults(f);
  }
  static std::function<bool(const TBytes&)> Code(std::uint8_t C) {
    return [C](const TBytes& Request) { return Request[0] == C; };
  }
  // Runs the request posted by Post. From the first request of the code on, the device
  // answers nothing and babbles instead, until the command has ended; it stays connected. The
  // babble comes at line speed, so that little of it is left for the next command to read.
  void StopAnsweringAt(std::uint8_t Code, const std::function<bool()>& Post) {
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    sim::TFaults f;
    f.Paced = true;
    f.Ignore = [Code, stopped](const TBytes& Request) {
      if (Request[0] == Code) *stopped = true;
      return stopped->load();
    };
    Device.SetFaults(f);
    std::unique_ptr<TBabble> babble;
    Run(Post, [&] {
      ASSERT_TRUE(WaitUntil([&] { return stopped->load(); }));
      babble = std::make_unique<TBabble>(Device);
    });
    babble.reset();
    Device.SetFaults({});
  }
  std::vector<std::uint8_t> RequestCodes() {
    std::vector<std::uint8_t> codes;
    for (const TBytes& r : Device.Requests()) codes.push_back(r[0]);
    return codes;
  }
};

// The user corrects the value while the read-back of the first write is under way: the
// correction is taken, and the read-back that stores the first value does not replace it.
TEST_P(Edits, ACorrectionDuringTheReadBackReachesTheDevice) {
  const TEditKind& k = GetParam();
  Connect();
  Ignore(Code(k.Read), 1);
  Run([&] { return k.Edit(*Control, 1); },
      [&] {
        ASSERT_TRUE(AwaitRequests(2)) << "the write and its read-back";
        Run([&] { return k.Edit(*Control, 2); },
            [&] { Device.SendRaw(Frame(k.ReadReply(Device.Model()))); });
      });
  EXPECT_EQ(k.Held(Device.Model()), 2);
  EXPECT_EQ(k.Shown(*Control), 2);
  EXPECT_THAT(RequestCodes(), ElementsAre(k.Write, k.Read, k.Write, k.Read));
}

// The device stops answering before it acknowledges the write, and its read-back fails too: the
// edit does not show as stored, and the same edit is taken again once it answers.
TEST_P(Edits, AWriteNeverAcknowledgedDoesNotShowAsStored) {
  const TEditKind& k = GetParam();
  Connect();
  StopAnsweringAt(k.Write, [&] { return k.Edit(*Control, 1); });
  EXPECT_THAT(RequestCodes(), ElementsAre(k.Write, k.Write, k.Write, k.Read, k.Read, k.Read));
  EXPECT_EQ(k.Shown(*Control), 0);
  Device.ClearRequests();
  Run([&] { return k.Edit(*Control, 1); });
  EXPECT_EQ(k.Held(Device.Model()), 1) << "the same edit again";
  EXPECT_EQ(k.Shown(*Control), 1);
}

// The device acknowledged the write, then stopped answering before its read-back: the edit
// shows, and the same edit is nothing new.
TEST_P(Edits, AnAcknowledgedWriteShowsWithoutItsReadBack) {
  const TEditKind& k = GetParam();
  Connect();
  StopAnsweringAt(k.Read, [&] { return k.Edit(*Control, 1); });
  EXPECT_EQ(k.Held(Device.Model()), 1);
  EXPECT_EQ(k.Shown(*Control), 1);
  EXPECT_FALSE(k.Edit(*Control, 1)) << "the same edit again";
}

// The line fails while the write waits for its acknowledgement: the connection is lost and the
// edit does not show as stored.
TEST_P(Edits, AnEditInFlightWhenTheDeviceGoesAwayDoesNotShowAsStored) {
  const TEditKind& k = GetParam();
  Connect();
  Device.SetFaults([] {
    sim::TFaults f;
    f.DelayMs = 300;
    return f;
  }());
  Run([&] { return k.Edit(*Control, 1); },
      [&] {
        ASSERT_TRUE(AwaitRequests(1));
        Unplug(Device);
      });
  EXPECT_EQ(Control->GetState(), stConnectionLost);
  EXPECT_EQ(k.Shown(*Control), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Edits, ::testing::ValuesIn(kKinds),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A day edited while the week's read-backs run is written after them with the edit's values,
// not the week's.
TEST_F(Edits, ADayEditedDuringAWeekWriteReachesTheDevice) {
  Connect();
  std::array<TScheduleDay, 7> week{};
  const TScheduleDay times = MondayEdit(1);
  for (auto& d : week) d.Times() = times.Times();
  TScheduleDay wednesday = MondayEdit(3);
  wednesday.DayOfWeek = 3;
  Ignore(Code(cmdGetOnOffTime), 1);
  Run([&] { return Control->SetOnOffTimes(week, Control->GetConnectionCount()).Taken(); },
      [&] {
        ASSERT_TRUE(AwaitRequests(8)) << "seven writes and the first read-back";
        Run([&] { return Control->SetOnOffTime(wednesday, Control->GetConnectionCount()).Taken(); },
            [&] { Device.SendRaw(Frame(DayReply(Device.Model(), 0))); });
      });
  const sim::TDeviceModel model = Device.Model();
  std::array<TScheduleDay, 7> shown;
  Control->GetOnOffTimes(shown);
  for (std::uint8_t d = 0; d < 7; ++d) {
    const int expected = d == 3 ? 3 : 1;
    EXPECT_EQ(MondayValue(model.Schedule[d]), expected) << "device, day " << int(d);
    EXPECT_EQ(MondayValue(shown[d]), expected) << "shown, day " << int(d);
  }
  EXPECT_EQ(Device.Requests().size(), 16u) << "the week's fourteen, then Wednesday's two";
}

}  // namespace
}  // namespace qev::test
