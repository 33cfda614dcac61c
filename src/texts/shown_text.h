#pragma once

#include <string>
#include <string_view>

namespace qev {

// A text (UTF-8) as a label shows it: each control character (U+0000..U+001F, U+007F..U+009F),
// NUL and line breaks included, becomes U+FFFD, so the text stays on one line with one mark per
// character.
std::string PrintableText(std::string_view Text);

// The message as the application's error box shows it: a full stop is appended when the last
// character sorts after ".".
std::string ErrorBoxText(std::string_view Message);

}  // namespace qev
