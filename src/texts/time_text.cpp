#include "texts/time_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "texts/shown_text.h"

namespace qev {

namespace {

// The blanks that are dropped around a time: the white space of Unicode (separators of space,
// line and paragraph, tab to carriage return, NEL).
bool IsBlank(char32_t C) {
  return C == 0x20 || (C >= 0x09 && C <= 0x0D) || C == 0x85 || C == 0xA0 || C == 0x1680 ||
         (C >= 0x2000 && C <= 0x200A) || C == 0x2028 || C == 0x2029 || C == 0x202F || C == 0x205F ||
         C == 0x3000;
}

// The code point of the well-formed UTF-8 sequence Text holds whole, or nothing.
std::optional<char32_t> CodePoint(std::string_view Text) {
  if (Text.empty() || Text.size() > 4) return std::nullopt;
  const auto lead = static_cast<unsigned char>(Text[0]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
  if (length != Text.size()) return std::nullopt;
  if (length == 1) return lead;
  // The shift leaves just the lead's payload bits: 0xC2 0xA0 gives 2, then (2 << 6) | 0x20 = 0xA0,
  // a no-break space.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(Text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  // Smallest code point per length, indexed by length; it rejects overlong forms such as E0 80 A0,
  // which would otherwise decode to a space.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

std::size_t SequenceLength(unsigned char Lead) {
  // A stray continuation byte counts as length 1; CodePoint then refuses it and trimming stops
  // there.
  return Lead < 0xC0 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty()) {
    const std::size_t length =
        std::min(SequenceLength(static_cast<unsigned char>(Text.front())), Text.size());
    const std::optional<char32_t> c = CodePoint(Text.substr(0, length));
    if (!c || !IsBlank(*c)) break;
    Text.remove_prefix(length);
  }
  while (!Text.empty()) {
    std::size_t start = Text.size() - 1;
    // Steps back over at most three continuation bytes to reach the last character's lead.
    while (start > 0 && Text.size() - start < 4 &&
           (static_cast<unsigned char>(Text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::optional<char32_t> c = CodePoint(Text.substr(start));
    if (!c || !IsBlank(*c)) break;
    Text.remove_suffix(Text.size() - start);
  }
  return Text;
}

// One field of one or two ASCII digits.
std::optional<int> Field(std::string_view Text) {
  // An empty field fails, so ":30" is no time; two digits cap the value at 99, so it cannot
  // overflow.
  if (Text.empty() || Text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

const std::array<const char*, 7> DayNames = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};

std::optional<TSwitchTime> ReadTimeOfDay(std::string_view Text) {
  const std::string_view time = Trimmed(Text);
  const std::size_t first = time.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = time.find(':', first + 1);
  const std::optional<int> hour = Field(time.substr(0, first));
  const std::optional<int> minute = Field(time.substr(first + 1, second - first - 1));
  const std::optional<int> seconds =
      second == std::string_view::npos ? std::optional<int>(0) : Field(time.substr(second + 1));
  if (!hour || !minute || !seconds) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *seconds > 59) return std::nullopt;
  return TSwitchTime(true, static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute),
                     static_cast<std::uint8_t>(*seconds));
}

// The base is built before FText, so Shown is read before it is moved from.
EConvertError::EConvertError(std::string Shown)
    : std::runtime_error("'" + Shown + "' is not a valid time"), FText(std::move(Shown)) {}

TSwitchTime StrToTime(std::string_view Text) {
  if (const std::optional<TSwitchTime> time = ReadTimeOfDay(Text)) return *time;
  // The message travels as a C string: a NUL in the text would cut it short there.
  throw EConvertError(PrintableText(Text));
}

std::string TimeText(const TSwitchTime& Time) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", Time.Hour, Time.Minute, Time.Second);
  return text;
}

bool ClockDrifts(std::chrono::milliseconds Difference) {
  // Whole seconds apart, truncated toward zero, in either direction.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Difference).count();
  // 5999 ms truncates to 5 and passes; 6000 ms or -6000 ms counts as drift.
  return seconds >= 6 || seconds <= -6;
}

}  // namespace qev
