#include <gtest/gtest.h>

#include "bytes.h"
#include "protocol/qcr_packets.h"

namespace qev {
namespace {

using test::Bytes;
using test::Hex;

TEST(Replies, WorkedRepliesDecode) {
  std::array<std::uint8_t, 4> name{};
  ASSERT_TRUE(DecodeDeviceIdReply(Hex("58 52 54 43 30 31 30 32"), name));
  EXPECT_EQ(DeviceNameFromIdBytes(name), "QEV CEC RTC 0102");

  TGetDeviceStatusResponsePacketData status;
  ASSERT_TRUE(DecodeDeviceStatusReply(Hex("59 02"), status));
  EXPECT_EQ(status.WorkMode, 1);
  EXPECT_EQ(status.PlayerOn, 0);

  TGetCecParamsResponsePacketData cec;
  ASSERT_TRUE(DecodeCecParamsReply(Hex("54 04 02"), cec));
  EXPECT_EQ(cec.LogicalAddress, 4);
  EXPECT_EQ(cec.HdmiInput, 2);

  TGetOnOffTimeResponsePacketData day;
  ASSERT_TRUE(DecodeOnOffTimeReply(Hex("52 01 80 00 07 80 1E 16"), day));
  EXPECT_EQ(day.DayOfWeek, 1);
  EXPECT_EQ(day.OnEnabled, 1);
  EXPECT_EQ(day.OnHour, 7);
  EXPECT_EQ(day.OnMinute, 0);
  EXPECT_EQ(day.OnSecond, 0);
  EXPECT_EQ(day.OffEnabled, 1);
  EXPECT_EQ(day.OffHour, 22);
  EXPECT_EQ(day.OffMinute, 30);
  EXPECT_EQ(day.OffSecond, 0);

  TGetCurrentTimeResponsePacketData t;
  ASSERT_TRUE(DecodeCurrentTimeReply(Hex("50 09 05 0E 0A 03 18 80"), t));
  EXPECT_EQ(t.Second, 9);
  EXPECT_EQ(t.Minute, 5);
  EXPECT_EQ(t.Hour, 14);
  EXPECT_EQ(t.Day, 10);
  EXPECT_EQ(t.Month, 3);
  EXPECT_EQ(t.Year, 24);
  EXPECT_EQ(t.DayOfWeek, 0);
  EXPECT_EQ(t.Flag3, 0);
  EXPECT_EQ(t.Flag7, 1);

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
    TGetDeviceStatusResponsePacketData s(M);
    s.WorkMode = s.PlayerOn = M;
    const bool ok = DecodeDeviceStatusReply(r, s);
    untouched = s.WorkMode == M && s.PlayerOn == M;
    EXPECT_EQ(s.Cmd, M);
    return ok;
  }
  if (kind == "cec") {
    TGetCecParamsResponsePacketData c(M);
    c.LogicalAddress = c.HdmiInput = M;
    const bool ok = DecodeCecParamsReply(r, c);
    untouched = c.LogicalAddress == M && c.HdmiInput == M;
    EXPECT_EQ(c.Cmd, M);
    return ok;
  }
  if (kind == "day") {
    TGetOnOffTimeResponsePacketData d(M);
    d.DayOfWeek = d.OnEnabled = d.OnSecond = d.OnMinute = d.OnHour = M;
    d.OffEnabled = d.OffSecond = d.OffMinute = d.OffHour = M;
    const bool ok = DecodeOnOffTimeReply(r, d);
    untouched = d.DayOfWeek == M && d.OnEnabled == M && d.OffHour == M;
    EXPECT_EQ(d.Cmd, M);
    return ok;
  }
  if (kind == "clock") {
    TGetCurrentTimeResponsePacketData t(M);
    t.Second = t.Flag7 = M;
    const bool ok = DecodeCurrentTimeReply(r, t);
    untouched = t.Second == M && t.Flag7 == M;
    EXPECT_EQ(t.Cmd, M);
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
                    // A time that is on and cannot be: second, minute or hour out of range.
                    AcceptCase{"day", "52 01 80 3B 17 80 3B 17", true},
                    AcceptCase{"day", "52 01 BC 00 07 80 1E 16", false},
                    AcceptCase{"day", "52 01 80 52 07 80 1E 16", false},
                    AcceptCase{"day", "52 01 80 00 18 80 1E 16", false},
                    AcceptCase{"day", "52 01 80 00 07 BC 1E 16", false},
                    AcceptCase{"day", "52 01 80 00 07 80 3C 16", false},
                    AcceptCase{"day", "52 01 80 00 07 80 1E 19", false},
                    // A time that is off is not one the device keeps to: taken as it stands.
                    AcceptCase{"day", "52 01 7F 7F 7F 00 52 19", true},
                    AcceptCase{"clock", "50 09 05 0E 0A 03 18 80", true},
                    AcceptCase{"clock", "50 09 05 0E 0A 03 18", false},
                    AcceptCase{"clock", "50 3B 3B 17 1F 0C FF 87", true},
                    // A clock that was never set reads day and month 0: taken, so that it
                    // can be shown and set.
                    AcceptCase{"clock", "50 00 00 00 00 00 00 00", true},
                    AcceptCase{"clock", "50 3C 05 0E 0A 03 18 00", false},
                    AcceptCase{"clock", "50 09 52 0E 0A 03 18 00", false},
                    AcceptCase{"clock", "50 09 05 18 0A 03 18 00", false},
                    AcceptCase{"clock", "50 1F FF 50 1F 24 01 00", false},
                    AcceptCase{"clock", "50 09 05 0E 20 03 18 00", false},
                    AcceptCase{"clock", "50 09 05 0E 0A 0D 18 00", false},
                    AcceptCase{"tv", "57 01", true}, AcceptCase{"tv", "57", false},
                    AcceptCase{"set clock", "51", true}, AcceptCase{"set clock", "50", false},
                    AcceptCase{"set day 5", "53 05", true},
                    AcceptCase{"set day 5", "53 05 FF", true},
                    AcceptCase{"set day 5", "53 04", false}, AcceptCase{"set day 5", "53", false},
                    AcceptCase{"set cec", "55", true}, AcceptCase{"set cec", "56", false},
                    AcceptCase{"set tv", "56", true}, AcceptCase{"set tv", "", false}));

// A schedule reply that names another day of the week than the one asked answers another
// request (a late or repeated reply); 7 is the device's own number and names no other day.
TEST(Replies, AScheduleReplyForAnotherDayDoesNotAnswerTheRequest) {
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

TEST(Replies, MasksAndFlags) {
  TGetDeviceStatusResponsePacketData status;
  status.WorkMode = status.PlayerOn = 1;
  ASSERT_TRUE(DecodeDeviceStatusReply(Hex("59 FC"), status));
  EXPECT_EQ(status.WorkMode, 0);
  EXPECT_EQ(status.PlayerOn, 0);

  TGetCecParamsResponsePacketData cec;
  ASSERT_TRUE(DecodeCecParamsReply(Hex("54 F4 3F"), cec));
  EXPECT_EQ(cec.LogicalAddress, 4);
  EXPECT_EQ(cec.HdmiInput, 15);

  // The day byte names day 7 (bits 3..7 dropped) and is stored, not compared.
  TGetOnOffTimeResponsePacketData day;
  ASSERT_TRUE(DecodeOnOffTimeReply(Hex("52 0F 7F FF E3 00 BB 63"), day));
  EXPECT_EQ(day.DayOfWeek, 7);
  EXPECT_EQ(day.OnEnabled, 0);
  EXPECT_EQ(day.OnSecond, 0x7F);
  EXPECT_EQ(day.OnMinute, 0x7F);
  EXPECT_EQ(day.OnHour, 0x63);
  EXPECT_EQ(day.OffEnabled, 0);
  EXPECT_EQ(day.OffSecond, 0);
  EXPECT_EQ(day.OffMinute, 0x3B);
  EXPECT_EQ(day.OffHour, 99);  // off: no range check

  TGetCurrentTimeResponsePacketData t;
  ASSERT_TRUE(DecodeCurrentTimeReply(Hex("50 3B 3B 17 1F 0C FF 8F"), t));
  EXPECT_EQ(t.Second, 59);
  EXPECT_EQ(t.Minute, 59);
  EXPECT_EQ(t.Hour, 23);
  EXPECT_EQ(t.Day, 31);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Year, 255);
  EXPECT_EQ(t.DayOfWeek, 7);
  EXPECT_EQ(t.Flag3, 1);
  EXPECT_EQ(t.Flag7, 1);
  ASSERT_TRUE(DecodeCurrentTimeReply(Hex("50 00 00 00 00 00 00 70"), t));
  EXPECT_EQ(t.DayOfWeek, 0);
  EXPECT_EQ(t.Flag3, 0);
  EXPECT_EQ(t.Flag7, 0);

  std::uint8_t tv = 0;
  ASSERT_TRUE(DecodeTvPowerStateReply(Hex("57 C8"), tv));
  EXPECT_EQ(tv, 200);
}

TEST(Replies, ScheduleReplyHasTheLayoutOfTheWriteRequest) {
  TSetOnOffTimePacketData w(cmdSetOnOffTime);
  w.DayOfWeek = 3, w.OnEnabled = 1, w.OnSecond = 15, w.OnMinute = 45, w.OnHour = 6;
  w.OffEnabled = 0, w.OffSecond = 0, w.OffMinute = 30, w.OffHour = 23;
  const TQevCecRtcPacket request(w);
  Bytes reply(request.Buf, request.Buf + request.Len);
  reply[0] = cmdGetOnOffTime;
  TGetOnOffTimeResponsePacketData r;
  ASSERT_TRUE(DecodeOnOffTimeReply(reply, r));
  EXPECT_EQ(r.DayOfWeek, 3);
  EXPECT_EQ(r.OnEnabled, 1);
  EXPECT_EQ(r.OnSecond, 15);
  EXPECT_EQ(r.OnMinute, 45);
  EXPECT_EQ(r.OnHour, 6);
  EXPECT_EQ(r.OffEnabled, 0);
  EXPECT_EQ(r.OffMinute, 30);
  EXPECT_EQ(r.OffHour, 23);
}

TEST(Replies, IdentificationKeepsANulNameByte) {
  std::array<std::uint8_t, 4> name{};
  ASSERT_TRUE(DecodeDeviceIdReply(Hex("58 52 54 43 00 41 42 43"), name));
  const std::string text = DeviceNameFromIdBytes(name);
  ASSERT_EQ(text.size(), 16u);
  EXPECT_EQ(text[12], '\0');
  EXPECT_EQ(text.substr(0, 12), "QEV CEC RTC ");
}

}  // namespace
}  // namespace qev
