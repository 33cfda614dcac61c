// Every reply judge on arbitrary payloads. An accepted reply carries the code and at least the
// length its request asks for, and decodes within its masks, a value no day or calendar has
// named as impossible; a refused one writes nothing into the record it was given. The same bytes
// behind the right code, long enough, are accepted.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/packets.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::uint8_t M = 0xA5;  // marker: a value no decoded field can take after masking

// The code and the least length that a reply must have to be taken.
bool Fits(qev::TReply r, std::uint8_t code, std::size_t min) {
  return r.size() >= min && r[0] == code;
}

// The fuzzer's bytes as a reply of the given code, at least min bytes long.
std::vector<std::uint8_t> AsReply(qev::TReply r, std::uint8_t code, std::size_t min) {
  std::vector<std::uint8_t> bytes(r.begin(), r.end());
  if (bytes.size() < min) bytes.resize(min, 0);
  bytes[0] = code;
  return bytes;
}

void CheckAcknowledgements(qev::TReply r) {
  using namespace qev;
  const struct {
    std::uint8_t Code;
    bool (*Accept)(TReply);
  } kAcks[] = {{rspPing, AcceptPingReply},
               {cmdSetCurrentTime, AcceptSetCurrentTimeReply},
               {cmdSetCecParams, AcceptSetCecParamsReply},
               {cmdSetTvPower, AcceptSetTvPowerReply}};
  for (const auto& a : kAcks) {
    Check(!a.Accept(r) || Fits(r, a.Code, 1));
    const std::vector<std::uint8_t> own = AsReply(r, a.Code, 1);
    Check(a.Accept(TReply(own.data(), own.size())));
  }
  for (std::uint8_t day = 0; day < 8; ++day) {
    Check(!AcceptSetOnOffTimeReply(r, day) || (Fits(r, cmdSetOnOffTime, 2) && r[1] == day));
    std::vector<std::uint8_t> own = AsReply(r, cmdSetOnOffTime, 2);
    own[1] = day;
    Check(AcceptSetOnOffTimeReply(TReply(own.data(), own.size()), day));
  }
}

void CheckDeviceId(qev::TReply r) {
  using namespace qev;
  std::array<std::uint8_t, 4> name{M, M, M, M};
  if (DecodeDeviceIdReply(r, name)) {
    Check(Fits(r, cmdGetDeviceId, 8) && r[1] == 'R' && r[2] == 'T' && r[3] == 'C');
    Check(std::equal(name.begin(), name.end(), r.begin() + 4));
    Check(DeviceNameFromIdBytes(name).rfind("QEV CEC RTC ", 0) == 0);
  } else {
    Check(name == std::array<std::uint8_t, 4>{M, M, M, M});
  }
}

void CheckRecords(qev::TReply r) {
  using namespace qev;
  const TDeviceStatus stBefore{M, M};
  TDeviceStatus st = stBefore;
  const bool stOk = DecodeDeviceStatusReply(r, st);
  Check(!stOk || Fits(r, cmdGetDeviceStatus, 2));
  Check(stOk ? st.WorkMode <= 1 && st.PlayerOn <= 1 : st == stBefore);

  const TCecParams cecBefore{M, M};
  TCecParams cec = cecBefore;
  const bool cecOk = DecodeCecParamsReply(r, cec);
  Check(!cecOk || Fits(r, cmdGetCecParams, 3));
  Check(cecOk ? cec.LogicalAddress <= 15 && cec.HdmiInput <= 15 : cec == cecBefore);

  TScheduleDay dBefore;
  dBefore.Times() = {{true, M, M, M}, {true, M, M, M}};
  dBefore.DayOfWeek = M;
  TScheduleDay d = dBefore;
  const bool dOk = DecodeOnOffTimeReply(r, d);
  Check(!dOk || Fits(r, cmdGetOnOffTime, 8));
  if (dOk) {
    Check(d.DayOfWeek <= 7);
    for (std::uint8_t v :
         {d.On.Second, d.On.Minute, d.On.Hour, d.Off.Second, d.Off.Minute, d.Off.Hour}) {
      Check(v <= 127);
    }
    // A time that is on and no day has is handed over as held, and named impossible.
    const std::uint8_t impossible = ImpossibleTimes(d);
    const bool onPossible = d.On.Second <= 59 && d.On.Minute <= 59 && d.On.Hour <= 23;
    const bool offPossible = d.Off.Second <= 59 && d.Off.Minute <= 59 && d.Off.Hour <= 23;
    Check(((impossible & kImpossibleOn) != 0) == (d.On.Enabled && !onPossible));
    Check(((impossible & kImpossibleOff) != 0) == (d.Off.Enabled && !offPossible));
  } else {
    Check(d == dBefore);
  }

  const TDeviceTime tBefore{M, M, M, M, M, M, M, M, M};
  TDeviceTime t = tBefore;
  const bool tOk = DecodeCurrentTimeReply(r, t);
  Check(!tOk || Fits(r, cmdGetCurrentTime, 8));
  Check(tOk ? t.Second == r[1] && t.DayOfWeek <= 7 && t.Flag3 <= 1 && t.Flag7 <= 1 : t == tBefore);
  // A clock no calendar has is handed over as read, and named impossible.
  Check(!tOk || ImpossibleClock(t) == !(t.Second <= 59 && t.Minute <= 59 && t.Hour <= 23 &&
                                        t.Day <= 31 && t.Month <= 12));

  std::uint8_t tv = M;
  const bool tvOk = DecodeTvPowerStateReply(r, tv);
  Check(!tvOk || Fits(r, cmdGetTvPowerState, 2));
  Check(tvOk ? tv == r[1] : tv == M);
}

// The record decoders take every reply of their code and length whose values can be: the
// schedule's and the clock's fields are brought into range first.
void CheckLayoutsAreTaken(qev::TReply r) {
  using namespace qev;
  std::vector<std::uint8_t> b = AsReply(r, cmdGetDeviceStatus, 2);
  TDeviceStatus st;
  Check(DecodeDeviceStatusReply(TReply(b.data(), b.size()), st));
  b = AsReply(r, cmdGetCecParams, 3);
  TCecParams cec;
  Check(DecodeCecParamsReply(TReply(b.data(), b.size()), cec));
  b = AsReply(r, cmdGetOnOffTime, 8);
  for (std::size_t half : {2u, 5u}) {
    b[half] = static_cast<std::uint8_t>((b[half] & 0x80) | (b[half] & 0x7F) % 60);
    b[half + 1] = static_cast<std::uint8_t>(b[half + 1] % 60);
    b[half + 2] = static_cast<std::uint8_t>(b[half + 2] % 24);
  }
  TScheduleDay d;
  Check(DecodeOnOffTimeReply(TReply(b.data(), b.size()), d));
  b = AsReply(r, cmdGetCurrentTime, 8);
  const std::uint8_t limits[] = {60, 60, 24, 32, 13};
  for (std::size_t i = 0; i < 5; ++i) b[i + 1] = static_cast<std::uint8_t>(b[i + 1] % limits[i]);
  TDeviceTime t;
  Check(DecodeCurrentTimeReply(TReply(b.data(), b.size()), t));
  b = AsReply(r, cmdGetTvPowerState, 2);
  std::uint8_t tv = 0;
  Check(DecodeTvPowerStateReply(TReply(b.data(), b.size()), tv));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qev::TReply r(data, size);
  CheckAcknowledgements(r);
  CheckDeviceId(r);
  CheckRecords(r);
  CheckLayoutsAreTaken(r);
  return 0;
}
