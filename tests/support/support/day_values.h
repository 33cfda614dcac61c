#pragma once

#include <cstdint>

#include "protocol/packets.h"

namespace qev::support {

// Day Number of the week with the times Times.
inline TScheduleDay Day(std::uint8_t Number, const TDaySchedule& Times) {
  TScheduleDay d;
  d.Times() = Times;
  d.DayOfWeek = Number;
  return d;
}

// Value V of a day's schedule, a value a test can tell apart from the others by one number: on
// at (6 + V):05 and off at 22:V; value 0 is what a new device holds.
inline TScheduleDay DayValue(std::uint8_t Day, int V) {
  TScheduleDay d;
  d.DayOfWeek = Day;
  if (V == 0) return d;
  d.OnEnabled = 1;
  d.OnHour = static_cast<std::uint8_t>(6 + V);
  d.OnMinute = 5;
  d.OffEnabled = 1;
  d.OffHour = 22;
  d.OffMinute = static_cast<std::uint8_t>(V);
  return d;
}

// Which of the values 0 to Count - 1 a day's times hold, or -1 for none of them.
template <typename TDay>
int ValueOf(const TDay& D, int Count = 60) {
  for (int v = 0; v < Count; ++v) {
    const TScheduleDay e = DayValue(0, v);
    if (D.OnEnabled == e.OnEnabled && D.OnHour == e.OnHour && D.OnMinute == e.OnMinute &&
        D.OnSecond == e.OnSecond && D.OffEnabled == e.OffEnabled && D.OffHour == e.OffHour &&
        D.OffMinute == e.OffMinute && D.OffSecond == e.OffSecond) {
      return v;
    }
  }
  return -1;
}

}  // namespace qev::support
