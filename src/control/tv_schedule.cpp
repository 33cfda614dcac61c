#include "control/tv_schedule.h"

#include <vector>

namespace qev {

namespace {

constexpr std::int64_t kDaySeconds = 24 * 3600;
constexpr std::int64_t kWeekSeconds = 7 * kDaySeconds;

struct TPoint {
  std::int64_t At = 0;  // second of the week, 0 = Sunday 00:00:00
  TSwitchingTime Time;
};

// Every switching time of the week that can occur, power-on before power-off of the same day.
std::vector<TPoint> SwitchingTimes(const std::array<TScheduleDay, 7>& Week) {
  std::vector<TPoint> points;
  for (std::uint8_t day = 0; day < 7; ++day) {
    const TScheduleDay& d = Week[day];
    const auto add = [&](const TSwitchTime& T, bool On) {
      if (!T.Enabled || T.Hour > 23 || T.Minute > 59 || T.Second > 59) return;
      points.push_back({day * kDaySeconds + T.Hour * 3600 + T.Minute * 60 + T.Second,
                        {day, T.Hour, T.Minute, T.Second, On, 0}});
    };
    add(d.On, true);
    add(d.Off, false);
  }
  return points;
}

std::int64_t WeekModulo(std::int64_t Seconds) {
  return ((Seconds % kWeekSeconds) + kWeekSeconds) % kWeekSeconds;
}

}  // namespace

TTvSchedule ScheduleExpectation(const std::array<TScheduleDay, 7>& Week, const TDeviceTime& Clock,
                                std::uint8_t WorkMode, std::chrono::seconds Grace) {
  TTvSchedule schedule;
  if (WorkMode != 0) {
    schedule.Why = TNoExpectation::CommandMode;
    return schedule;
  }
  const std::vector<TPoint> points = SwitchingTimes(Week);
  if (points.empty()) return schedule;
  if (Clock.DayOfWeek > 6 || Clock.Hour > 23 || Clock.Minute > 59 || Clock.Second > 59) {
    schedule.Why = TNoExpectation::ClockNotValid;
    return schedule;
  }
  const std::int64_t now =
      Clock.DayOfWeek * kDaySeconds + Clock.Hour * 3600 + Clock.Minute * 60 + Clock.Second;
  for (const TPoint& point : points) {
    const std::int64_t ago = WeekModulo(now - point.At);
    // On a tie the later one in the list wins: a power-off time over a power-on time.
    if (!schedule.Last || ago <= schedule.Last->Seconds) {
      schedule.Last = point.Time;
      schedule.Last->Seconds = ago;
    }
    // The next one lies after the reading: a time at the reading itself has just passed.
    const std::int64_t until = ago == 0 ? kWeekSeconds : kWeekSeconds - ago;
    if (!schedule.Next || until < schedule.Next->Seconds) {
      schedule.Next = point.Time;
      schedule.Next->Seconds = until;
    }
  }
  schedule.Expected = schedule.Last->On ? TTvExpected::On : TTvExpected::Off;
  schedule.Why = TNoExpectation::None;
  schedule.InGrace = schedule.Last->Seconds < Grace.count();
  return schedule;
}

TTvVerdict JudgeTv(const TTvSchedule& Schedule, std::int32_t TvState) {
  switch (TvState) {
    case tvOn:
    case tvOff:
    case tvSwitchingOn:
    case tvSwitchingOff:
      break;
    case tvNoAnswer:
      return TTvVerdict::NoAnswer;
    default:
      return TTvVerdict::NotRead;
  }
  if (Schedule.Expected == TTvExpected::Nothing || Schedule.InGrace) return TTvVerdict::Healthy;
  const std::int32_t wanted = Schedule.Expected == TTvExpected::On ? tvOn : tvOff;
  return TvState == wanted ? TTvVerdict::Healthy : TTvVerdict::Mismatch;
}

}  // namespace qev
