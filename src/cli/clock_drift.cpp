/*
 * Puts the device's and the PC's wall-clock times on one scale of milliseconds since the epoch and
 * subtracts them, once the device's fields have passed as a real date and time.
 */
#include "cli/clock_drift.h"

namespace qev::cli {

namespace {

std::chrono::sys_days Date(int Year, int Month, int Day) {
  return std::chrono::sys_days(std::chrono::year_month_day(
      std::chrono::year(Year), std::chrono::month(static_cast<unsigned>(Month)),
      std::chrono::day(static_cast<unsigned>(Day))));
}

}  // namespace

std::optional<std::chrono::milliseconds> ClockDifference(const TCalendarTime& Pc,
                                                         const TDeviceTime& Device) {
  using namespace std::chrono;
  const year_month_day date(year(2000 + Device.Year), month(Device.Month), day(Device.Day));
  // ok() refuses a day the month lacks, such as 30 February.
  if (!date.ok() || Device.Hour > 23 || Device.Minute > 59 || Device.Second > 59) {
    return std::nullopt;
  }
  const milliseconds device = sys_days(date).time_since_epoch() + hours(Device.Hour) +
                              minutes(Device.Minute) + seconds(Device.Second);
  const milliseconds pc = Date(Pc.Year, Pc.Month, Pc.Day).time_since_epoch() + hours(Pc.Hour) +
                          minutes(Pc.Minute) + seconds(Pc.Second) + milliseconds(Pc.Millisecond);
  // Positive when the device is ahead: 12:00:05 against 12:00:03.500 gives 1500 ms.
  return device - pc;
}

}  // namespace qev::cli
