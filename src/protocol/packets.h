#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qev {

// Device command codes; a reply starts with the code of its request, except the ping's.
inline constexpr std::uint8_t cmdPing = 0x01;
inline constexpr std::uint8_t cmdGetCurrentTime = 0x50;   // 'P'
inline constexpr std::uint8_t cmdSetCurrentTime = 0x51;   // 'Q'
inline constexpr std::uint8_t cmdGetOnOffTime = 0x52;     // 'R'
inline constexpr std::uint8_t cmdSetOnOffTime = 0x53;     // 'S'
inline constexpr std::uint8_t cmdGetCecParams = 0x54;     // 'T'
inline constexpr std::uint8_t cmdSetCecParams = 0x55;     // 'U'
inline constexpr std::uint8_t cmdSetTvPower = 0x56;       // 'V'
inline constexpr std::uint8_t cmdGetTvPowerState = 0x57;  // 'W'
inline constexpr std::uint8_t cmdGetDeviceId = 0x58;      // 'X'
inline constexpr std::uint8_t cmdGetDeviceStatus = 0x59;  // 'Y'
inline constexpr std::uint8_t rspPing = 0x08;

// The television's power state, byte 1 of the device's reply to cmdGetTvPowerState.
enum TTvPowerState : std::uint8_t {
  tvOn = 0,
  tvOff = 1,
  tvSwitchingOn = 2,
  tvSwitchingOff = 3,
  tvNoAnswer = 4,  // the television did not answer the device
};

// One switching time of a day as the device keeps it: whether it is used, and its time of day.
// A time that is not used keeps whatever the device holds beside its flag.
struct TSwitchTime {
  bool Enabled = false;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;

  constexpr TSwitchTime() = default;
  // A constructor, not an aggregate's brace list: a list of a day's eight values in the order
  // of the device's bytes (flag and second first) must not compile as two times.
  constexpr TSwitchTime(bool Enabled, std::uint8_t Hour, std::uint8_t Minute,
                        std::uint8_t Second = 0)
      : Enabled(Enabled), Hour(Hour), Minute(Minute), Second(Second) {}

  friend bool operator==(const TSwitchTime&, const TSwitchTime&) = default;
};

// A day's two switching times: the television switched on, and off.
struct TDayTimes {
  TSwitchTime On;
  TSwitchTime Off;

  friend bool operator==(const TDayTimes&, const TDayTimes&) = default;
};

// One day of the weekly schedule: the day of the week (0 = Sunday; a reply may name 7, the
// device's own number, which names no other day) and its times.
struct TScheduleDay : TDayTimes {
  std::uint8_t DayOfWeek = 0;

  // The times alone, to compare or copy a day's times without its number.
  const TDayTimes& Times() const { return *this; }
  TDayTimes& Times() { return *this; }

  friend bool operator==(const TScheduleDay&, const TScheduleDay&) = default;
};

// The device's CEC logical address and the television's HDMI input it switches to.
struct TCecParams {
  std::uint8_t LogicalAddress = 0;
  std::uint8_t HdmiInput = 0;

  friend bool operator==(const TCecParams&, const TCecParams&) = default;
};

// The device clock: the values are plain binary numbers, the year counted from 2000 and the day
// of the week from Sunday = 0. Flag3 and Flag7 are bits 3 and 7 of the day-of-week byte; the
// device reports both and a set-clock request carries Flag3 only.
struct TDeviceTime {
  std::uint8_t Second = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Hour = 0;
  std::uint8_t Day = 0;
  std::uint8_t Month = 0;
  std::uint8_t Year = 0;
  std::uint8_t DayOfWeek = 0;
  std::uint8_t Flag3 = 0;
  std::uint8_t Flag7 = 0;

  friend bool operator==(const TDeviceTime&, const TDeviceTime&) = default;
};

// The device's work mode and whether the player is on.
struct TDeviceStatus {
  std::uint8_t WorkMode = 0;
  std::uint8_t PlayerOn = 0;

  friend bool operator==(const TDeviceStatus&, const TDeviceStatus&) = default;
};

// The payload of one request: the command code, then what the request carries.
struct TRequest {
  static constexpr std::size_t kMaxLength = 8;
  std::array<std::uint8_t, kMaxLength> Bytes{};
  std::size_t Length = 0;

  std::span<const std::uint8_t> Payload() const { return {Bytes.data(), Length}; }
};

// The request of each kind. Packed bytes keep only their bits: the day of the week of the clock
// (3 bits) beside Flag3 (1 bit), a schedule time's flag (1 bit) above its second (7 bits); every
// other value goes out whole.
TRequest PingRequest();
TRequest GetDeviceIdRequest();
TRequest GetDeviceStatusRequest();
TRequest GetCecParamsRequest();
TRequest GetCurrentTimeRequest();
TRequest GetTvPowerStateRequest();
TRequest GetOnOffTimeRequest(std::uint8_t Day);
TRequest SetCurrentTimeRequest(const TDeviceTime& Time);
TRequest SetOnOffTimeRequest(const TScheduleDay& Day);
TRequest SetCecParamsRequest(const TCecParams& Params);
TRequest SetTvPowerRequest(std::uint8_t PowerOn);

// Reading replies. A reply is the payload unpacked from one received frame. Each function
// below judges a reply for one request and, only when it is accepted, writes what it carries
// into the given record; a refused reply writes nothing. Bytes past the layout are ignored.
using TReply = std::span<const std::uint8_t>;

// False for a reply that tells it answers another request than Request (the request's payload):
// a schedule reply that names another day of the week (0..6) than the one asked, such as a
// late or repeated reply to an earlier request. A reply with nothing to compare is left to the
// judges below.
bool RepliesToRequest(TReply Request, TReply Reply);

// The setting a request reads or writes: a day of the schedule (0..6), the CEC pair or the clock;
// kNoSubject for the other requests, whose replies no write of the tool makes out of date.
inline constexpr std::int32_t kNoSubject = -1;
inline constexpr std::int32_t kSubjectCec = 7;
inline constexpr std::int32_t kSubjectClock = 8;
inline constexpr std::int32_t kSubjectCount = 9;
struct TRequestSubject {
  std::int32_t Setting = kNoSubject;
  bool Write = false;  // the request sets it; otherwise it reads it
};
TRequestSubject SubjectOf(TReply Request);

bool AcceptPingReply(TReply Reply);
// The four name bytes of an identification reply ("XRTC" then the name).
bool DecodeDeviceIdReply(TReply Reply, std::array<std::uint8_t, 4>& NameBytes);
bool DecodeDeviceStatusReply(TReply Reply, TDeviceStatus& Status);
bool DecodeCecParamsReply(TReply Reply, TCecParams& Params);
// Writes the day of the week and both times; the day the reply names is stored (RepliesToRequest
// compares it). A time no day has is handed over as the device holds it: ImpossibleTimes tells.
bool DecodeOnOffTimeReply(TReply Reply, TScheduleDay& Day);
// Writes Second through Flag7, a clock no calendar has as it stands: ImpossibleClock tells.
bool DecodeCurrentTimeReply(TReply Reply, TDeviceTime& Time);
bool DecodeTvPowerStateReply(TReply Reply, std::uint8_t& PowerState);
bool AcceptSetCurrentTimeReply(TReply Reply);
// The acknowledgement must echo the day that was written.
bool AcceptSetOnOffTimeReply(TReply Reply, std::uint8_t Day);
bool AcceptSetCecParamsReply(TReply Reply);
bool AcceptSetTvPowerReply(TReply Reply);

// Which of a day's times the device holds as no time of day can be: a switched-on time with a
// second or minute above 59 or an hour above 23 (bits kImpossibleOn, kImpossibleOff; 0 for a
// day the device can keep to). A switched-off time holds whatever the device keeps beside its
// flag and is never impossible. Such a day is shown as the device holds it, marked, and a write
// of a possible day mends it.
inline constexpr std::uint8_t kImpossibleOn = 0x01;
inline constexpr std::uint8_t kImpossibleOff = 0x02;
std::uint8_t ImpossibleTimes(const TDayTimes& Day);
// A clock reading of no real date and time: a second or minute above 59, an hour above 23, a
// day of the month above 31 or a month above 12. Day and month 0 are the reading of a clock
// that was never set, which is shown and can be set, and count as possible.
bool ImpossibleClock(const TDeviceTime& Time);

// "QEV CEC RTC " followed by the four name bytes, each a Windows-1251 character, as UTF-8.
// A zero byte stays a NUL character, so the name always holds exactly four characters more.
std::string DeviceNameFromIdBytes(const std::array<std::uint8_t, 4>& NameBytes);

}  // namespace qev
