/*
 * Checks the payload bytes that the request builders give, before any framing. One table pairs a
 * builder with its expected bytes as hex text; a single parameterised test runs the builder and
 * compares, and the row's label becomes the test's name.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bytes.h"
#include "protocol/packets.h"

namespace qev {
namespace {

using test::Contents;
using test::Hex;

struct PayloadCase {
  const char* name;
  std::function<TRequest()> request;
  const char* payload;
};

// Day and Flag3 share the last clock byte, the day in bits 0 to 2 and Flag3 in bit 3: day 6 with
// Flag3 1 gives 6 + 8 = 0E, and day 9 keeps just 1.
TDeviceTime Clock(std::uint8_t DayOfWeek, std::uint8_t Flag3) {
  TDeviceTime t;
  t.DayOfWeek = DayOfWeek;
  t.Flag3 = Flag3;
  return t;
}

const PayloadCase kPayloads[] = {
    {"ping", PingRequest, "01"},
    {"read clock", GetCurrentTimeRequest, "50"},
    {"read CEC", GetCecParamsRequest, "54"},
    {"read television", GetTvPowerStateRequest, "57"},
    {"read identification", GetDeviceIdRequest, "58"},
    {"read status", GetDeviceStatusRequest, "59"},
    {"read Saturday", [] { return GetOnOffTimeRequest(6); }, "52 06"},
    {"set clock",
     [] {
       return SetCurrentTimeRequest({9, 5, 14, 10, 3, 24, 0, 0, 0});
     },
     "51 09 05 0E 0A 03 18 00"},
    {"Monday on only",
     [] {
       return SetOnOffTimeRequest(test::Day(1, {test::At(7, 0), {}}));
     },
     "53 01 80 00 07 00 00 00"},
    {"Friday on and off",
     [] {
       return SetOnOffTimeRequest(test::Day(5, {test::At(7, 0), test::At(23, 0)}));
     },
     "53 05 80 00 07 80 00 17"},
    {"CEC 4 / HDMI 2",
     [] {
       return SetCecParamsRequest({4, 2});
     },
     "55 04 02"},
    {"TV on", [] { return SetTvPowerRequest(1); }, "56 01"},
    {"TV off", [] { return SetTvPowerRequest(0); }, "56 00"},
    // Packed bytes keep only their bits; plain bytes go out whole. Flag7 is the device's own.
    {"clock Saturday with Flag3", [] { return SetCurrentTimeRequest(Clock(6, 1)); },
     "51 00 00 00 00 00 00 0E"},
    {"clock day 9 with Flag3 2", [] { return SetCurrentTimeRequest(Clock(9, 2)); },
     "51 00 00 00 00 00 00 01"},
    {"clock with Flag7",
     [] {
       TDeviceTime t;
       t.Flag7 = 1;
       return SetCurrentTimeRequest(t);
     },
     "51 00 00 00 00 00 00 00"},
    {"schedule flags and out-of-range values",
     [] {
       // The first byte of a time holds its on flag in bit 7 and the second below it: 200 (C8)
       // with the flag off becomes 48, and 7F with it on becomes FF. Minute 85 and hour 30 (1E) go
       // out unclipped.
       return SetOnOffTimeRequest(test::Day(0, {{false, 30, 0x85, 200}, {true, 0, 0, 0x7F}}));
     },
     "53 00 48 85 1E FF 00 00"},
};

class Payloads : public testing::TestWithParam<PayloadCase> {};

TEST_P(Payloads, AreByteExact) {
  EXPECT_EQ(Contents(GetParam().request()), Hex(GetParam().payload));
}

INSTANTIATE_TEST_SUITE_P(Requests, Payloads, testing::ValuesIn(kPayloads), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n) {
    // GoogleTest refuses names with spaces or slashes, and duplicates too, so labels must still
    // differ after this replacement. The cast is needed because isalnum is undefined for a
    // negative char.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
});

}  // namespace
}  // namespace qev
