#include <gtest/gtest.h>

#include "bytes.h"
#include "protocol/packets.h"

namespace qev {
namespace {

using test::Bytes;
using test::Contents;
using test::Hex;

TEST(Replies, WorkedRepliesDecode) {
  std::array<std::uint8_t, 4> name{};
  ASSERT_TRUE(DecodeDeviceIdReply(Hex("58 52 54 43 30 31 30 32"), name));
  EXPECT_EQ(DeviceNameFromIdBytes(name), "QEV CEC RTC 0102");

  TDeviceStatus status;
  ASSERT_TRUE(DecodeDeviceStatusReply(Hex("59 02"), status));
  EXPECT_EQ(status, (TDeviceStatus{.WorkMode = 1, .PlayerOn = 0}));

  TCecParams cec;
  ASSERT_TRUE(DecodeCecParamsReply(Hex("54 04 02"), cec));
  EXPECT_EQ(cec, (TCecParams{.LogicalAddress = 4, .HdmiInput = 2}));

  TScheduleDay day;
  ASSERT_TRUE(DecodeOnOffTimeReply(Hex("52 01 80 00 07 80 1E 16"), day));
  EXPECT_EQ(day, test::Day(1, {test::At(7, 0), test::At(22, 30)}));

  TDeviceTime t;
  ASSERT_TRUE(DecodeCurrentTimeReply(Hex("50 09 05 0E 0A 03 18 80"), t));
  EXPECT_EQ(t, (TDeviceTime{9, 5, 14, 10, 3, 24, 0, 0, 1}));

  std::uint8_t tv = 99;
  ASSERT_TRUE(DecodeTvPowerStateReply(Hex("57 01"), tv));
  EXPECT_EQ(tv, 1);
}

// One row per reply kind and input: accepted or not. A refused reply must write nothing,
// which each judge is checked for on a record filled with a marker value.
struct AcceptCase {
  const char* kind;
  const char* reply;
  bool accepted;
};

bool Judge(const std::string& kind, const Bytes& r, bool& untouched) {
  constexpr std::uint8_t M = 0xA5;
  untouched = true;
  if (kind == "ping") return AcceptPingReply(r);
  if (kind == "id") {
    std::array<std::uint8_t, 4> n{M, M, M, M};
    const bool ok = DecodeDeviceIdReply(r, n);
    untouched = n == std::array<std::uint8_t, 4>{M, M, M, M};
    return ok;
  }
  if (kind == "status") {
    const TDeviceStatus before{M, M};
    TDeviceStatus s = before;
    const bool ok = DecodeDeviceStatusReply(r, s);
    untouched = s == before;
    return ok;
  }
  if (kind == "cec") {
    const TCecParams before{M, M};
    TCecParams c = before;
    const bool ok = DecodeCecParamsReply(r, c);
    untouched = c == before;
    return ok;
  }
  if (kind == "day") {
    TScheduleDay before;
    before.Times() = {{true, M, M, M}, {true, M, M, M}};
    before.DayOfWeek = M;
    TScheduleDay d = before;
    const bool ok = DecodeOnOffTimeReply(r, d);
    untouched = d == before;
    return ok;
  }
  if (kind == "clock") {
    const TDeviceTime before{M, M, M, M, M, M, M, M, M};
    TDeviceTime t = before;
    const bool ok = DecodeCurrentTimeReply(r, t);
    untouched = t == before;
    return ok;
  }
  if (kind == "tv") {
    std::uint8_t s = M;
    const bool ok = DecodeTvPowerStateReply(r, s);
    untouched = s == M;
    return ok;
  }
  if (kind == "set clock") return AcceptSetCurrentTimeReply(r);
  if (kind == "set day 5") return AcceptSetOnOffTimeReply(r, 5);
  if (kind == "set cec") return AcceptSetCecParamsReply(r);
  if (kind == "set tv") return AcceptSetTvPowerReply(r);
  ADD_FAILURE() << "unknown kind " << kind;
  return false;
}

class Acceptance : public testing::TestWithParam<AcceptCase> {};

TEST_P(Acceptance, JudgesCodeLengthAndCondition) {
  const auto& c = GetParam();
  bool untouched = false;
  EXPECT_EQ(Judge(c.kind, Hex(c.reply), untouched), c.accepted) << c.kind << ": " << c.reply;
  // An accepted reply is meant to change the record, so the marker is checked only after a
  // refusal.
  if (!c.accepted) {
    EXPECT_TRUE(untouched) << "a refused reply wrote its record";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Acceptance,
    testing::Values(AcceptCase{"ping", "08", true}, AcceptCase{"ping", "08 11 22", true},
                    AcceptCase{"ping", "01", false}, AcceptCase{"ping", "", false},
                    AcceptCase{"id", "58 52 54 43 30 31 30 35", true},
                    AcceptCase{"id", "58 52 54 43 30 31 30 35 99", true},
                    AcceptCase{"id", "58 52 54 43 30 31 30", false},
                    AcceptCase{"id", "58 52 54 44 30 31 30 35", false},
                    AcceptCase{"id", "59 52 54 43 30 31 30 35", false},
                    AcceptCase{"status", "59 02", true}, AcceptCase{"status", "59", false},
                    AcceptCase{"status", "54 02", false}, AcceptCase{"cec", "54 04 02", true},
                    AcceptCase{"cec", "54 04", false},
                    AcceptCase{"day", "52 01 80 00 07 80 1E 16", true},
                    AcceptCase{"day", "52 01 80 00 07 80 1E", false},
                    AcceptCase{"day", "53 01 80 00 07 80 1E 16", false},
                    // A time that cannot be is taken as the device holds it (see
                    // ImpossibleValuesAreHandedOverAndNamed).
                    AcceptCase{"day", "52 01 80 3B 17 80 3B 17", true},
                    AcceptCase{"day", "52 01 80 00 19 80 1E 16", true},
                    AcceptCase{"day", "52 01 7F 7F 7F 00 52 19", true},
                    AcceptCase{"clock", "50 09 05 0E 0A 03 18 80", true},
                    AcceptCase{"clock", "50 09 05 0E 0A 03 18", false},
                    AcceptCase{"clock", "50 3B 3B 17 1F 0C FF 87", true},
                    // A clock that was never set reads day and month 0: taken, so that it
                    // can be shown and set.
                    AcceptCase{"clock", "50 00 00 00 00 00 00 00", true},
                    AcceptCase{"clock", "50 3C 05 0E 0A 03 18 00", true},
                    AcceptCase{"tv", "57 01", true}, AcceptCase{"tv", "57", false},
                    AcceptCase{"set clock", "51", true}, AcceptCase{"set clock", "50", false},
                    AcceptCase{"set day 5", "53 05", true},
                    AcceptCase{"set day 5", "53 05 FF", true},
                    AcceptCase{"set day 5", "53 04", false}, AcceptCase{"set day 5", "53", false},
                    AcceptCase{"set cec", "55", true}, AcceptCase{"set cec", "56", false},
                    AcceptCase{"set tv", "56", true}, AcceptCase{"set tv", "", false}));

// A device that holds a value no day or calendar has is still read: the reader hands the value
// over as the device holds it, and names what is impossible, so that the tool connects, shows
// it marked and can write over it.
TEST(Replies, ImpossibleValuesAreHandedOverAndNamed) {
  const struct {
    const char* reply;
    std::uint8_t onHour;
    std::uint8_t impossible;
  } days[] = {
      {"52 01 80 00 07 80 1E 16", 7, 0},
      {"52 01 80 00 17 80 3B 17", 23, 0},  // the last second of a day
      {"52 01 80 00 19 80 1E 16", 25, kImpossibleOn},
      {"52 01 BC 00 07 80 1E 16", 7, kImpossibleOn},  // second 60
      {"52 01 80 3C 07 80 1E 16", 7, kImpossibleOn},  // minute 60
      {"52 01 80 00 07 80 1E 18", 7, kImpossibleOff},
      {"52 01 80 00 07 80 3C 16", 7, kImpossibleOff},
      {"52 01 80 00 7F BC 3C 18", 127, kImpossibleOn | kImpossibleOff},
      {"52 01 00 00 19 00 3C 18", 25, 0},  // both off: whatever is kept beside the flags
  };
  for (const auto& c : days) {
    TScheduleDay day;
    ASSERT_TRUE(DecodeOnOffTimeReply(Hex(c.reply), day)) << c.reply;
    EXPECT_EQ(day.On.Hour, c.onHour) << c.reply;
    EXPECT_EQ(ImpossibleTimes(day), c.impossible) << c.reply;
  }
  const struct {
    const char* reply;
    bool impossible;
  } clocks[] = {
      {"50 3B 3B 17 1F 0C FF 87", false}, {"50 00 00 00 00 00 00 00", false},
      {"50 3C 05 0E 0A 03 18 00", true},  {"50 09 3C 0E 0A 03 18 00", true},
      {"50 09 05 18 0A 03 18 00", true},  {"50 09 05 0E 20 03 18 00", true},
      {"50 09 05 0E 0A 0D 18 00", true},
  };
  for (const auto& c : clocks) {
    TDeviceTime t;
    ASSERT_TRUE(DecodeCurrentTimeReply(Hex(c.reply), t)) << c.reply;
    EXPECT_EQ(ImpossibleClock(t), c.impossible) << c.reply;
  }
}

// A schedule reply that names another day of the week than the one asked answers another
// request (a late or repeated reply); 7 is the device's own number and names no other day.
TEST(Replies, AScheduleReplyForAnotherDayDoesNotAnswerTheRequest) {
  // Only the codes and the day bits matter for this match. With 52 02 asked, 0A keeps 2 in its low
  // three bits and answers, while 0B keeps 3 and does not. Requests other than a schedule read are
  // not held to a day here.
  const struct {
    const char* request;
    const char* reply;
    bool answers;
  } cases[] = {{"52 02", "52 02 80 00 07 80 1E 16", true},
               {"52 02", "52 03 80 00 07 80 1E 16", false},
               {"52 02", "52 01 80 00 07 80 1E 16", false},
               {"52 02", "52 0A 80 00 07 80 1E 16", true},  // bits 3..7 are not the day
               {"52 02", "52 0B 80 00 07 80 1E 16", false},
               {"52 00", "52 07 80 00 07 80 1E 16", true},
               {"52 04", "52 07 80 00 07 80 1E 16", true},
               {"52 06", "52", true},  // too short: the decoder refuses it
               {"50", "50 09 05 0E 0A 03 18 80", true},
               {"54", "54 04 02", true},
               {"53 03 80 00 07 80 1E 16", "53 03", true}};
  for (const auto& c : cases) {
    const Bytes request = Hex(c.request);
    EXPECT_EQ(RepliesToRequest(request, Hex(c.reply)), c.answers)
        << c.request << " answered by " << c.reply;
  }
}

// A write makes the replies to earlier reads of its own setting out of date, and only those: each
// request names the setting it reads or writes.
TEST(Replies, EachRequestNamesTheSettingItReadsOrWrites) {
  const struct {
    const char* request;
    std::int32_t setting;
    bool write;
  } cases[] = {
      {"52 00", 0, false},
      {"52 06", 6, false},
      {"53 03 80 00 07 80 1E 16", 3, true},
      {"52 07", kNoSubject, false},  // no day of the week
      {"52", kNoSubject, false},
      {"54", kSubjectCec, false},
      {"55 04 02", kSubjectCec, true},
      {"50", kSubjectClock, false},
      {"51 09 05 0E 0A 03 18 00", kSubjectClock, true},
      {"59", kNoSubject, false},
      {"57", kNoSubject, false},
      {"56 01", kNoSubject, false},
      {"01", kNoSubject, false},
      {"", kNoSubject, false},
  };
  for (const auto& c : cases) {
    const TRequestSubject subject = SubjectOf(Hex(c.request));
    EXPECT_EQ(subject.Setting, c.setting) << c.request;
    EXPECT_EQ(subject.Write, c.write) << c.request;
  }
}

TEST(Replies, MasksAndFlags) {
  TDeviceStatus status{.WorkMode = 1, .PlayerOn = 1};
  ASSERT_TRUE(DecodeDeviceStatusReply(Hex("59 FC"), status));
  EXPECT_EQ(status, TDeviceStatus{});

  TCecParams cec;
  ASSERT_TRUE(DecodeCecParamsReply(Hex("54 F4 3F"), cec));
  EXPECT_EQ(cec, (TCecParams{.LogicalAddress = 4, .HdmiInput = 15}));

  // The day byte names day 7 (bits 3..7 dropped) and is stored, not compared.
  TScheduleDay day;
  ASSERT_TRUE(DecodeOnOffTimeReply(Hex("52 0F 7F FF E3 00 BB 63"), day));
  // Both times are off: no range check.
  EXPECT_EQ(day, test::Day(7, {{false, 0x63, 0x7F, 0x7F}, {false, 99, 0x3B, 0}}));

  TDeviceTime t;
  ASSERT_TRUE(DecodeCurrentTimeReply(Hex("50 3B 3B 17 1F 0C FF 8F"), t));
  EXPECT_EQ(t, (TDeviceTime{59, 59, 23, 31, 12, 255, 7, 1, 1}));
  ASSERT_TRUE(DecodeCurrentTimeReply(Hex("50 00 00 00 00 00 00 70"), t));
  EXPECT_EQ(t, TDeviceTime{});

  std::uint8_t tv = 0;
  ASSERT_TRUE(DecodeTvPowerStateReply(Hex("57 C8"), tv));
  EXPECT_EQ(tv, 200);
}

TEST(Replies, ScheduleReplyHasTheLayoutOfTheWriteRequest) {
  // The time not used keeps its minute and hour.
  const TScheduleDay w = test::Day(3, {test::At(6, 45, 15), {false, 23, 30, 0}});
  Bytes reply = Contents(SetOnOffTimeRequest(w));
  reply[0] = cmdGetOnOffTime;
  TScheduleDay r;
  ASSERT_TRUE(DecodeOnOffTimeReply(reply, r));
  EXPECT_EQ(r, w);
}

TEST(Replies, IdentificationKeepsANulNameByte) {
  std::array<std::uint8_t, 4> name{};
  ASSERT_TRUE(DecodeDeviceIdReply(Hex("58 52 54 43 00 41 42 43"), name));
  const std::string text = DeviceNameFromIdBytes(name);
  // Twelve characters of fixed text plus four name bytes. A string built as C text would end at
  // the zero byte and come out shorter.
  ASSERT_EQ(text.size(), 16u);
  EXPECT_EQ(text[12], '\0');
  EXPECT_EQ(text.substr(0, 12), "QEV CEC RTC ");
}

}  // namespace
}  // namespace qev
