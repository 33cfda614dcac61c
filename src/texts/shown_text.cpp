#include "texts/shown_text.h"

namespace qev {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string PrintableText(std::string_view Text) {
  std::string shown;
  shown.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(Text[i]);
    // C1 controls are two bytes in UTF-8, 0xC2 then 0x80..0x9F; 0xC2 only ever leads.
    const bool c1 = byte == 0xC2 && i + 1 < Text.size() &&
                    (static_cast<unsigned char>(Text[i + 1]) & 0xE0) == 0x80;
    if (byte < 0x20 || byte == 0x7F || c1) {
      shown += kReplacementCharacter;
      if (c1) ++i;
    } else {
      shown += Text[i];
    }
  }
  return shown;
}

std::string ErrorBoxText(std::string_view Message) {
  // In UTF-8 a last character beyond ASCII ends in a byte above 0x7F, and so sorts after "."
  // as its UTF-16 unit does.
  std::string text(Message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace qev
