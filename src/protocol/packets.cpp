#include "protocol/packets.h"

namespace qev {

namespace {

TRequest Request(std::initializer_list<std::uint8_t> Bytes) {
  TRequest r;
  for (const std::uint8_t b : Bytes) r.Bytes[r.Length++] = b;
  return r;
}

std::uint8_t FlagAndSecond(const TSwitchTime& Time) {
  return static_cast<std::uint8_t>((Time.Second & 0x7F) | (Time.Enabled ? 0x80 : 0));
}

// The time of a schedule record's three bytes: the flag above the second, the minute, the hour.
TSwitchTime SwitchTimeOf(std::uint8_t FlagAndSecond, std::uint8_t Minute, std::uint8_t Hour) {
  return {(FlagAndSecond & 0x80) != 0, static_cast<std::uint8_t>(Hour & 0x7F),
          static_cast<std::uint8_t>(Minute & 0x7F),
          static_cast<std::uint8_t>(FlagAndSecond & 0x7F)};
}

}  // namespace

TRequest PingRequest() { return Request({cmdPing}); }
TRequest GetDeviceIdRequest() { return Request({cmdGetDeviceId}); }
TRequest GetDeviceStatusRequest() { return Request({cmdGetDeviceStatus}); }
TRequest GetCecParamsRequest() { return Request({cmdGetCecParams}); }
TRequest GetCurrentTimeRequest() { return Request({cmdGetCurrentTime}); }
TRequest GetTvPowerStateRequest() { return Request({cmdGetTvPowerState}); }

TRequest GetOnOffTimeRequest(std::uint8_t Day) { return Request({cmdGetOnOffTime, Day}); }

TRequest SetCurrentTimeRequest(const TDeviceTime& Time) {
  const auto dow = static_cast<std::uint8_t>((Time.DayOfWeek & 0x07) | ((Time.Flag3 & 0x01) << 3));
  return Request({cmdSetCurrentTime, Time.Second, Time.Minute, Time.Hour, Time.Day, Time.Month,
                  Time.Year, dow});
}

TRequest SetOnOffTimeRequest(const TScheduleDay& Day) {
  return Request({cmdSetOnOffTime, Day.DayOfWeek, FlagAndSecond(Day.On), Day.On.Minute, Day.On.Hour,
                  FlagAndSecond(Day.Off), Day.Off.Minute, Day.Off.Hour});
}

TRequest SetCecParamsRequest(const TCecParams& Params) {
  return Request({cmdSetCecParams, Params.LogicalAddress, Params.HdmiInput});
}

TRequest SetTvPowerRequest(std::uint8_t PowerOn) { return Request({cmdSetTvPower, PowerOn}); }

namespace {

// A reply of that code with at least that many bytes.
bool IsReplyOf(TReply r, std::uint8_t code, std::size_t minLength) {
  return r.size() >= minLength && r[0] == code;
}

// A time of day the device can keep to: a switched-off time holds whatever the device keeps
// beside its flag, so only a switched-on one is judged.
bool PossibleTime(const TSwitchTime& Time) {
  return !Time.Enabled || (Time.Second <= 59 && Time.Minute <= 59 && Time.Hour <= 23);
}

}  // namespace

std::uint8_t ImpossibleTimes(const TDayTimes& Day) {
  std::uint8_t parts = 0;
  if (!PossibleTime(Day.On)) {
    parts |= kImpossibleOn;
  }
  if (!PossibleTime(Day.Off)) {
    parts |= kImpossibleOff;
  }
  return parts;
}

bool ImpossibleClock(const TDeviceTime& Time) {
  return Time.Second > 59 || Time.Minute > 59 || Time.Hour > 23 || Time.Day > 31 || Time.Month > 12;
}

bool RepliesToRequest(TReply Request, TReply Reply) {
  if (Request.size() >= 2 && Request[0] == cmdGetOnOffTime &&
      IsReplyOf(Reply, cmdGetOnOffTime, 2)) {
    const std::uint8_t named = Reply[1] & 0x07;
    return named > 6 || named == Request[1];
  }
  return true;
}

TRequestSubject SubjectOf(TReply Request) {
  if (Request.empty()) return {};
  switch (Request[0]) {
    case cmdGetOnOffTime:
    case cmdSetOnOffTime:
      if (Request.size() < 2 || Request[1] > 6) return {};
      return {Request[1], Request[0] == cmdSetOnOffTime};
    case cmdGetCecParams:
    case cmdSetCecParams:
      return {kSubjectCec, Request[0] == cmdSetCecParams};
    case cmdGetCurrentTime:
    case cmdSetCurrentTime:
      return {kSubjectClock, Request[0] == cmdSetCurrentTime};
    default:
      return {};
  }
}

bool AcceptPingReply(TReply Reply) { return IsReplyOf(Reply, rspPing, 1); }

bool DecodeDeviceIdReply(TReply Reply, std::array<std::uint8_t, 4>& NameBytes) {
  if (!IsReplyOf(Reply, cmdGetDeviceId, 8) || Reply[1] != 'R' || Reply[2] != 'T' ||
      Reply[3] != 'C') {
    return false;
  }
  NameBytes = {Reply[4], Reply[5], Reply[6], Reply[7]};
  return true;
}

bool DecodeDeviceStatusReply(TReply Reply, TDeviceStatus& Status) {
  if (!IsReplyOf(Reply, cmdGetDeviceStatus, 2)) return false;
  Status.WorkMode = (Reply[1] >> 1) & 0x01;
  Status.PlayerOn = Reply[1] & 0x01;
  return true;
}

bool DecodeCecParamsReply(TReply Reply, TCecParams& Params) {
  if (!IsReplyOf(Reply, cmdGetCecParams, 3)) return false;
  Params.LogicalAddress = Reply[1] & 0x0F;
  Params.HdmiInput = Reply[2] & 0x0F;
  return true;
}

bool DecodeOnOffTimeReply(TReply Reply, TScheduleDay& Day) {
  if (!IsReplyOf(Reply, cmdGetOnOffTime, 8)) return false;
  Day.DayOfWeek = Reply[1] & 0x07;
  Day.On = SwitchTimeOf(Reply[2], Reply[3], Reply[4]);
  Day.Off = SwitchTimeOf(Reply[5], Reply[6], Reply[7]);
  return true;
}

bool DecodeCurrentTimeReply(TReply Reply, TDeviceTime& Time) {
  if (!IsReplyOf(Reply, cmdGetCurrentTime, 8)) return false;
  Time.Second = Reply[1];
  Time.Minute = Reply[2];
  Time.Hour = Reply[3];
  Time.Day = Reply[4];
  Time.Month = Reply[5];
  Time.Year = Reply[6];
  Time.DayOfWeek = Reply[7] & 0x07;
  Time.Flag3 = (Reply[7] >> 3) & 0x01;
  Time.Flag7 = Reply[7] >> 7;
  return true;
}

bool DecodeTvPowerStateReply(TReply Reply, std::uint8_t& PowerState) {
  if (!IsReplyOf(Reply, cmdGetTvPowerState, 2)) return false;
  PowerState = Reply[1];
  return true;
}

bool AcceptSetCurrentTimeReply(TReply Reply) { return IsReplyOf(Reply, cmdSetCurrentTime, 1); }

bool AcceptSetOnOffTimeReply(TReply Reply, std::uint8_t Day) {
  return IsReplyOf(Reply, cmdSetOnOffTime, 2) && Reply[1] == Day;
}

bool AcceptSetCecParamsReply(TReply Reply) { return IsReplyOf(Reply, cmdSetCecParams, 1); }

bool AcceptSetTvPowerReply(TReply Reply) { return IsReplyOf(Reply, cmdSetTvPower, 1); }

namespace {

// Unicode code points of Windows-1251 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
// 0x98 is unassigned and is kept as the C1 control U+0098, so it is still one character.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Cp1251ToUnicode(std::uint8_t b) {
  if (b < 0x80) return b;
  if (b < 0xC0) return kCp1251High[b - 0x80];
  return 0x0410 + (b - 0xC0);
}

}  // namespace

std::string DeviceNameFromIdBytes(const std::array<std::uint8_t, 4>& NameBytes) {
  std::string name = "QEV CEC RTC ";
  for (std::uint8_t b : NameBytes) AppendUtf8(name, Cp1251ToUnicode(b));
  return name;
}

}  // namespace qev
