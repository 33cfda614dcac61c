// Every reply judge on arbitrary payloads: acceptance follows code, length and condition;
// an accepted reply decodes within its masks; a refused one writes nothing.
#include <cstdint>
#include <cstdlib>

#include "protocol/qcr_packets.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::uint8_t M = 0xA5;  // marker: a value no decoded field can take after masking

bool Expect(qev::TReply r, std::uint8_t code, std::size_t min) {
  return r.size() >= min && r[0] == code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qev;
  const TReply r(data, size);

  Check(AcceptPingReply(r) == Expect(r, rspPing, 1));
  Check(AcceptSetCurrentTimeReply(r) == Expect(r, cmdSetCurrentTime, 1));
  Check(AcceptSetCecParamsReply(r) == Expect(r, cmdSetCecParams, 1));
  Check(AcceptSetTvPowerReply(r) == Expect(r, cmdSetTvPower, 1));
  for (int day = 0; day < 8; ++day) {
    const bool echo = Expect(r, cmdSetOnOffTime, 2) && r[1] == day;
    Check(AcceptSetOnOffTimeReply(r, static_cast<std::uint8_t>(day)) == echo);
  }

  std::array<std::uint8_t, 4> name{M, M, M, M};
  const bool id = DecodeDeviceIdReply(r, name);
  Check(id == (Expect(r, cmdGetDeviceId, 8) && r[1] == 'R' && r[2] == 'T' && r[3] == 'C'));
  if (id) {
    Check(name[0] == r[4] && name[3] == r[7]);
    Check(DeviceNameFromIdBytes(name).rfind("QEV CEC RTC ", 0) == 0);
  } else {
    Check(name == std::array<std::uint8_t, 4>{M, M, M, M});
  }

  TGetDeviceStatusResponsePacketData st(M);
  st.WorkMode = st.PlayerOn = M;
  const bool stOk = DecodeDeviceStatusReply(r, st);
  Check(stOk == Expect(r, cmdGetDeviceStatus, 2) && st.Cmd == M);
  Check(stOk ? st.WorkMode <= 1 && st.PlayerOn <= 1 : st.WorkMode == M && st.PlayerOn == M);

  TGetCecParamsResponsePacketData cec(M);
  cec.LogicalAddress = cec.HdmiInput = M;
  const bool cecOk = DecodeCecParamsReply(r, cec);
  Check(cecOk == Expect(r, cmdGetCecParams, 3) && cec.Cmd == M);
  Check(cecOk ? cec.LogicalAddress <= 15 && cec.HdmiInput <= 15
              : cec.LogicalAddress == M && cec.HdmiInput == M);

  TGetOnOffTimeResponsePacketData d(M);
  d.DayOfWeek = d.OnEnabled = d.OnSecond = d.OnMinute = d.OnHour = M;
  d.OffEnabled = d.OffSecond = d.OffMinute = d.OffHour = M;
  const bool dOk = DecodeOnOffTimeReply(r, d);
  Check(dOk == Expect(r, cmdGetOnOffTime, 8) && d.Cmd == M);
  if (dOk) {
    Check(d.DayOfWeek <= 7 && d.OnEnabled <= 1 && d.OffEnabled <= 1);
    for (std::uint8_t v : {d.OnSecond, d.OnMinute, d.OnHour, d.OffSecond, d.OffMinute, d.OffHour}) {
      Check(v <= 127);
    }
  } else {
    Check(d.DayOfWeek == M && d.OnEnabled == M && d.OffHour == M);
  }

  TGetCurrentTimeResponsePacketData t(M);
  t.Second = t.DayOfWeek = t.Flag3 = t.Flag7 = M;
  const bool tOk = DecodeCurrentTimeReply(r, t);
  Check(tOk == Expect(r, cmdGetCurrentTime, 8) && t.Cmd == M);
  Check(tOk ? t.Second == r[1] && t.DayOfWeek <= 7 && t.Flag3 <= 1 && t.Flag7 <= 1
            : t.Second == M && t.Flag7 == M);

  std::uint8_t tv = M;
  const bool tvOk = DecodeTvPowerStateReply(r, tv);
  Check(tvOk == Expect(r, cmdGetTvPowerState, 2));
  Check(tvOk ? tv == r[1] : tv == M);
  return 0;
}
