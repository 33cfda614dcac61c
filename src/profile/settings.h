#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/packets.h"
#include "texts/time_text.h"

namespace qev::profile {

// The profile's day keys, indexed by day number (0 = Sunday).
inline constexpr std::array<const char*, 7> kDayKeys = {"sun", "mon", "tue", "wed",
                                                        "thu", "fri", "sat"};
// Day numbers in the order a week is shown and written in a profile: Monday first.
inline constexpr std::array<int, 7> kWeekOrder = {1, 2, 3, 4, 5, 6, 0};

// The day number of "mon" ... "sun" (any case) or of the window's names "Пн" ... "Вс" (either
// case of the first letter); nothing for another text.
std::optional<int> DayNumber(std::string_view Name);

// What a profile sets: the CEC parameters and the week. A time that is not used is all zeros
// here, so that two days compare equal when they switch alike.
struct TSettings {
  int LogicalAddress = 0;
  int HdmiInput = 0;
  std::array<TDayTimes, 7> Days{};  // index = day number
};

inline constexpr int kMaxLogicalAddress = 15;
inline constexpr int kMaxHdmiInput = 8;

// A time argument as the window takes it, or "-" for a time not used; nothing when it is neither.
std::optional<TSwitchTime> ReadTimeArgument(std::string_view Text);

// "HH:MM:SS", or "-" for a time not used.
std::string TimeOrNoneText(const TSwitchTime& Time);

// A day's times with what the device keeps beside a time not used left out.
TDayTimes DayFromRecord(const TScheduleDay& Record);
// The record the window builds for a day: a time not used is sent as zeros.
TScheduleDay DayRecord(int Day, const TDayTimes& Times);

TSettings SettingsFromDevice(const TCecParams& Cec, const std::array<TScheduleDay, 7>& Week);

}  // namespace qev::profile
