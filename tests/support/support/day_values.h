#pragma once

#include <cstdint>
#include <ostream>

#include "protocol/packets.h"

namespace qev {

// Failures show a switching time as "on 07:05:00" or "off (12:00:00)" for a time not used.
inline void PrintTo(const TSwitchTime& T, std::ostream* Out) {
  *Out << (T.Enabled ? "" : "(") << int(T.Hour) << ":" << int(T.Minute) << ":" << int(T.Second)
       << (T.Enabled ? "" : ")");
}

inline void PrintTo(const TDayTimes& D, std::ostream* Out) {
  *Out << "on ";
  PrintTo(D.On, Out);
  *Out << " off ";
  PrintTo(D.Off, Out);
}

inline void PrintTo(const TScheduleDay& D, std::ostream* Out) {
  *Out << "day " << int(D.DayOfWeek) << " ";
  PrintTo(D.Times(), Out);
}

}  // namespace qev

namespace qev::support {

// A switching time at Hour:Minute:Second, used or not; the numbers go in as the device's bytes.
inline TSwitchTime Time(bool Enabled, int Hour, int Minute, int Second = 0) {
  return {Enabled, static_cast<std::uint8_t>(Hour), static_cast<std::uint8_t>(Minute),
          static_cast<std::uint8_t>(Second)};
}

// The switching time used at Hour:Minute:Second.
inline TSwitchTime At(int Hour, int Minute, int Second = 0) {
  return Time(true, Hour, Minute, Second);
}

// Day Number of the week with the times Times.
inline TScheduleDay Day(std::uint8_t Number, const TDayTimes& Times) {
  TScheduleDay d;
  d.Times() = Times;
  d.DayOfWeek = Number;
  return d;
}

// Value V of a day's schedule, a value a test can tell apart from the others by one number: on
// at (6 + V):05 and off at 22:V; value 0 is what a new device holds.
inline TScheduleDay DayValue(std::uint8_t Day, int V) {
  if (V == 0) return support::Day(Day, {});
  return support::Day(Day, {At(6 + V, 5), At(22, V)});
}

// Which of the values 0 to Count - 1 a day's times hold, or -1 for none of them.
inline int ValueOf(const TDayTimes& D, int Count = 60) {
  for (int v = 0; v < Count; ++v) {
    if (D == DayValue(0, v).Times()) return v;
  }
  return -1;
}

}  // namespace qev::support
