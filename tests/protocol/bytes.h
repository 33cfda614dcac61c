#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "protocol/packets.h"
#include "support/bytes.h"
#include "support/day_values.h"
#include "support/frames.h"

namespace qev {

// Failures show the records field by field; the days print as support/day_values.h has them.
inline void PrintTo(const TDeviceTime& T, std::ostream* Out) {
  *Out << int(T.Day) << "." << int(T.Month) << "." << int(T.Year) << " " << int(T.Hour) << ":"
       << int(T.Minute) << ":" << int(T.Second) << " weekday " << int(T.DayOfWeek) << " flags "
       << int(T.Flag3) << int(T.Flag7);
}

}  // namespace qev

namespace qev::test {

using Bytes = std::vector<std::uint8_t>;

using support::At;
using support::Day;
using support::Frame;
using support::Hex;

// Gives an owned copy, which a test may change without touching the request.
inline Bytes Contents(const TRequest& Request) {
  const auto payload = Request.Payload();
  return Bytes(payload.begin(), payload.end());
}

}  // namespace qev::test
