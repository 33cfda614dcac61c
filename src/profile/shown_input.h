#pragma once

#include <string>
#include <string_view>

namespace qev::profile {

// Text from the user or a file as messages show it: each control character (below U+0020, and
// DEL) as \xNN, so that a message cannot move the terminal's cursor, clear it or end early.
// Bytes that are not UTF-8 are left to the output: JSON replaces them.
std::string ShownInput(std::string_view Text);

}  // namespace qev::profile
