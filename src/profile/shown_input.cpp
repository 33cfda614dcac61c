/*
 * Makes control characters in a text visible as hex escapes.
 */
#include "profile/shown_input.h"

namespace qev::profile {

std::string ShownInput(std::string_view Text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(Text.size());
  for (const char c : Text) {
    // As a negative signed char, a UTF-8 byte would pass the test for below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace qev::profile
