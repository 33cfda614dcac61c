/*
 * Turns the spaced hex text used in tests into bytes.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace qev::support {

// "51 09 0E" -> {0x51, 0x09, 0x0E}
inline std::vector<std::uint8_t> Hex(const std::string& Text) {
  // Empty text gives no bytes; a group that is not hex makes stoul throw.
  std::vector<std::uint8_t> out;
  std::istringstream in(Text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

}  // namespace qev::support
