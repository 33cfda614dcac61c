#pragma once

#include <cstdint>
#include <vector>

#include "protocol/pkt_container.h"
#include "support/bytes.h"

namespace qev::test {

using Bytes = std::vector<std::uint8_t>;

using support::Hex;

inline Bytes Contents(const TPktContainer& c) {
  return Bytes(c.Buf, c.Buf + (c.Len > 0 ? c.Len : 0));
}

}  // namespace qev::test
