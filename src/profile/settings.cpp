#include "profile/settings.h"

#include <cctype>

namespace qev::profile {

namespace {

std::string Lower(std::string_view Text) {
  std::string lower(Text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The window's day names with a lower-case first letter, indexed by day number.
constexpr std::array<const char*, 7> kLowerDayNames = {"вс", "пн", "вт", "ср", "чт", "пт", "сб"};

// The time, or zeros for a time not used.
TSwitchTime UsedOrZero(const TSwitchTime& Time) { return Time.Enabled ? Time : TSwitchTime{}; }

TDayTimes UsedOrZero(const TDayTimes& Times) {
  return {UsedOrZero(Times.On), UsedOrZero(Times.Off)};
}

}  // namespace

std::optional<int> DayNumber(std::string_view Name) {
  const std::string lower = Lower(Name);
  for (int day = 0; day < 7; ++day) {
    // Only the Latin keys use the lowered text: Lower works byte by byte, and a Cyrillic letter is
    // two bytes in UTF-8. The Cyrillic names are therefore compared with Name as given.
    if (lower == kDayKeys[static_cast<std::size_t>(day)] ||
        Name == DayNames[static_cast<std::size_t>(day)] ||
        Name == kLowerDayNames[static_cast<std::size_t>(day)]) {
      return day;
    }
  }
  return std::nullopt;
}

std::optional<TSwitchTime> ReadTimeArgument(std::string_view Text) {
  if (Text == "-") return TSwitchTime{};
  return ReadTimeOfDay(Text);
}

std::string TimeOrNoneText(const TSwitchTime& Time) {
  if (!Time.Enabled) return "-";
  return TimeText(Time);
}

TDayTimes DayFromRecord(const TScheduleDay& Record) { return UsedOrZero(Record.Times()); }

TScheduleDay DayRecord(int Day, const TDayTimes& Times) {
  TScheduleDay record;
  record.DayOfWeek = static_cast<std::uint8_t>(Day);
  record.Times() = UsedOrZero(Times);
  return record;
}

// The position in Week becomes the day number and DayOfWeek is not consulted, so Week must be
// ordered from Sunday.
TSettings SettingsFromDevice(const TCecParams& Cec, const std::array<TScheduleDay, 7>& Week) {
  TSettings settings;
  settings.LogicalAddress = Cec.LogicalAddress;
  settings.HdmiInput = Cec.HdmiInput;
  for (std::size_t day = 0; day < Week.size(); ++day) settings.Days[day] = DayFromRecord(Week[day]);
  return settings;
}

}  // namespace qev::profile
