/*
 * Converts schedule settings between three shapes: text typed by a user, TDayTimes with optional
 * times, and the device's records with flag bytes. Reading from the device goes through
 * SettingsFromDevice and DayFromRecord; DayRecord and SetTimes go the other way. A missing time is
 * an empty optional here and a zero flag in a record. Nothing is kept between calls.
 */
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

// Sets all eight fields, so a Record used before keeps none of its old times.
void SetTimes(TDaySchedule& Record, const TDayTimes& Times) {
  Record.OnEnabled = Times.On ? 1 : 0;
  Record.OnHour = static_cast<std::uint8_t>(Times.On ? Times.On->Hour : 0);
  Record.OnMinute = static_cast<std::uint8_t>(Times.On ? Times.On->Minute : 0);
  Record.OnSecond = static_cast<std::uint8_t>(Times.On ? Times.On->Second : 0);
  Record.OffEnabled = Times.Off ? 1 : 0;
  Record.OffHour = static_cast<std::uint8_t>(Times.Off ? Times.Off->Hour : 0);
  Record.OffMinute = static_cast<std::uint8_t>(Times.Off ? Times.Off->Minute : 0);
  Record.OffSecond = static_cast<std::uint8_t>(Times.Off ? Times.Off->Second : 0);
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

std::optional<std::optional<TTimeOfDay>> ReadTimeArgument(std::string_view Text) {
  // The outer optional says whether the text was understood, the inner one whether there is a
  // time. "-" must fill the outer one, or it would look like unreadable text.
  if (Text == "-") return std::optional<TTimeOfDay>();
  if (const std::optional<TTimeOfDay> time = ReadTimeOfDay(Text)) return time;
  return std::nullopt;
}

std::string TimeText(const std::optional<TTimeOfDay>& Time) {
  if (!Time) return "-";
  return qev::TimeText(static_cast<std::uint8_t>(Time->Second),
                       static_cast<std::uint8_t>(Time->Minute),
                       static_cast<std::uint8_t>(Time->Hour));
}

TDayTimes DayFromRecord(const TScheduleDay& Record) {
  TDayTimes times;
  // The time under a flag other than 1 is dropped, so converting back with DayRecord gives zeros
  // in its place.
  if (Record.OnEnabled == 1) times.On = TTimeOfDay{Record.OnHour, Record.OnMinute, Record.OnSecond};
  if (Record.OffEnabled == 1) {
    times.Off = TTimeOfDay{Record.OffHour, Record.OffMinute, Record.OffSecond};
  }
  return times;
}

TScheduleDay DayRecord(int Day, const TDayTimes& Times) {
  TScheduleDay record;
  record.DayOfWeek = static_cast<std::uint8_t>(Day);
  SetTimes(record, Times);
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
