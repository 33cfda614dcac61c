#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/pkt_container.h"

namespace qev::test {

using Bytes = std::vector<std::uint8_t>;

// "51 09 0E" -> {0x51, 0x09, 0x0E}
inline Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline Bytes Contents(const TPktContainer& c) {
  return Bytes(c.Buf, c.Buf + (c.Len > 0 ? c.Len : 0));
}

}  // namespace qev::test
