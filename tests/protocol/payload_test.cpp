#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "bytes.h"
#include "protocol/qcr_packets.h"

namespace qev {
namespace {

using test::Bytes;
using test::Contents;
using test::Hex;

struct PayloadCase {
  const char* name;
  std::function<std::unique_ptr<TQcrPacketData>()> record;
  const char* payload;
};

template <class T>
std::unique_ptr<TQcrPacketData> Make(std::uint8_t cmd, std::function<void(T&)> fill = {}) {
  auto r = std::make_unique<T>(cmd);
  if (fill) fill(*r);
  return r;
}

const PayloadCase kPayloads[] = {
    {"ping", [] { return Make<TQcrPacketData>(cmdPing); }, "01"},
    {"read clock", [] { return Make<TQcrPacketData>(cmdGetCurrentTime); }, "50"},
    {"read Saturday", [] { return std::make_unique<TGetOnOffTimePacketData>(cmdGetOnOffTime, 6); },
     "52 06"},
    {"set clock",
     [] {
       return Make<TSetCurrentTimePacketData>(cmdSetCurrentTime, [](auto& d) {
         d.Second = 9, d.Minute = 5, d.Hour = 14, d.Day = 10, d.Month = 3, d.Year = 24,
         d.DayOfWeek = 0;
       });
     },
     "51 09 05 0E 0A 03 18 00"},
    {"Monday on only",
     [] {
       return Make<TSetOnOffTimePacketData>(
           cmdSetOnOffTime, [](auto& d) { d.DayOfWeek = 1, d.OnEnabled = 1, d.OnHour = 7; });
     },
     "53 01 80 00 07 00 00 00"},
    {"Friday on and off",
     [] {
       return Make<TSetOnOffTimePacketData>(cmdSetOnOffTime, [](auto& d) {
         d.DayOfWeek = 5, d.OnEnabled = 1, d.OnHour = 7, d.OffEnabled = 1, d.OffHour = 23;
       });
     },
     "53 05 80 00 07 80 00 17"},
    {"CEC 4 / HDMI 2",
     [] {
       return Make<TSetCecParamsPacketData>(cmdSetCecParams,
                                            [](auto& d) { d.LogicalAddress = 4, d.HdmiInput = 2; });
     },
     "55 04 02"},
    {"TV on",
     [] { return Make<TSetTvPowerPacketData>(cmdSetTvPower, [](auto& d) { d.PowerOn = 1; }); },
     "56 01"},
    {"TV off", [] { return Make<TSetTvPowerPacketData>(cmdSetTvPower); }, "56 00"},
    // Requests without data take any record class.
    {"status from a data record",
     [] { return Make<TSetCurrentTimePacketData>(cmdGetDeviceStatus); }, "59"},
    {"set-clock record with code P",
     [] { return Make<TSetCurrentTimePacketData>(cmdGetCurrentTime); }, "50"},
    {"base record with code P", [] { return Make<TQcrPacketData>(cmdGetCurrentTime); }, "50"},
    // Wrong class for a data-carrying code, or an unknown code: nothing to send.
    {"base record with code Q", [] { return Make<TQcrPacketData>(cmdSetCurrentTime); }, ""},
    {"clock reading with code Q",
     [] { return Make<TGetCurrentTimeResponsePacketData>(cmdSetCurrentTime); }, ""},
    {"schedule reading with code S",
     [] { return Make<TGetOnOffTimeResponsePacketData>(cmdSetOnOffTime); }, ""},
    {"CEC reading with code U",
     [] { return Make<TGetCecParamsResponsePacketData>(cmdSetCecParams); }, ""},
    {"base record with code R", [] { return Make<TQcrPacketData>(cmdGetOnOffTime); }, ""},
    {"base record with code V", [] { return Make<TQcrPacketData>(cmdSetTvPower); }, ""},
    {"code 0", [] { return Make<TQcrPacketData>(0); }, ""},
    {"code 0x4F", [] { return Make<TQcrPacketData>(0x4F); }, ""},
    {"code 0x5A", [] { return Make<TQcrPacketData>(0x5A); }, ""},
    {"code rspPing", [] { return Make<TQcrPacketData>(rspPing); }, ""},
    // Packed bytes keep only their bits; plain bytes go out whole.
    {"clock Saturday with Flag3",
     [] {
       return Make<TSetCurrentTimePacketData>(cmdSetCurrentTime,
                                              [](auto& d) { d.DayOfWeek = 6, d.Flag3 = 1; });
     },
     "51 00 00 00 00 00 00 0E"},
    {"clock day 9 with Flag3 2",
     [] {
       return Make<TSetCurrentTimePacketData>(cmdSetCurrentTime,
                                              [](auto& d) { d.DayOfWeek = 9, d.Flag3 = 2; });
     },
     "51 00 00 00 00 00 00 01"},
    {"schedule flags and out-of-range values",
     [] {
       return Make<TSetOnOffTimePacketData>(cmdSetOnOffTime, [](auto& d) {
         d.OnEnabled = 2, d.OnSecond = 200, d.OnMinute = 0x85, d.OnHour = 30, d.OffEnabled = 3,
         d.OffSecond = 0x7F;
       });
     },
     "53 00 48 85 1E FF 00 00"},
};

class Payloads : public testing::TestWithParam<PayloadCase> {};

TEST_P(Payloads, AreByteExact) {
  const auto record = GetParam().record();
  const TQevCecRtcPacket payload(*record);
  EXPECT_EQ(Contents(payload), Hex(GetParam().payload));
  // The rest of the buffer stays zero.
  for (std::size_t i = static_cast<std::size_t>(payload.Len); i < sizeof payload.Buf; ++i) {
    ASSERT_EQ(payload.Buf[i], 0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, Payloads, testing::ValuesIn(kPayloads), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
});

TEST(Payloads, EveryCodeOutsideTheTableGivesNothing) {
  const Bytes known = Hex("01 50 51 52 53 54 55 56 57 58 59");
  for (int code = 0; code < 256; ++code) {
    if (std::find(known.begin(), known.end(), code) != known.end()) continue;
    EXPECT_EQ(TQevCecRtcPacket(TQcrPacketData(static_cast<std::uint8_t>(code))).Len, 0) << code;
  }
}

}  // namespace
}  // namespace qev
