#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/packets.h"

namespace qev {

// Two-letter day names, indexed by day number (0 = Sunday).
extern const std::array<const char*, 7> DayNames;

// A text that cannot be read as a time of day. Raised inside a window handler, it ends the
// handler; the handler boundary shows the application's error box.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(std::string Shown);
  // The text that could not be read, as PrintableText shows it: the window words its box from
  // this, not from what().
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

// Reads "H:MM" or "H:MM:SS" (one or two ASCII digits each, surrounding blanks ignored), hour
// 0..23, minute and second 0..59, as a switching time that is used; nothing for any other text.
// Text is UTF-8.
std::optional<TSwitchTime> ReadTimeOfDay(std::string_view Text);

// ReadTimeOfDay that raises EConvertError "'<Text>' is not a valid time" for a text it cannot
// read, with the text as PrintableText shows it.
TSwitchTime StrToTime(std::string_view Text);

// "HH:MM:SS", as the schedule grid shows a time, whether it is used or not.
std::string TimeText(const TSwitchTime& Time);

// True when the device's clock is 6 whole seconds or more away from the PC's, in either
// direction; Difference is the device's time minus the PC's.
bool ClockDrifts(std::chrono::milliseconds Difference);

}  // namespace qev
