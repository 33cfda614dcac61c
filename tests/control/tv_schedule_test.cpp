// What the controller's week says the television should be, read at the controller's own clock,
// and the television's state judged against it.
#include "control/tv_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/day_values.h"

namespace qev::test {
namespace {

using namespace std::chrono_literals;

// A switching time written as "d hh:mm:ss" (d: 0 Sunday .. 6 Saturday), or "-" for none.
struct TTime {
  int Day = -1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

TTime At(int Day, int Hour, int Minute, int Second = 0) { return {Day, Hour, Minute, Second}; }

// A week of the given power-on and power-off times.
std::array<TScheduleDay, 7> Week(const std::vector<TTime>& On, const std::vector<TTime>& Off) {
  std::array<TScheduleDay, 7> week{};
  for (std::uint8_t d = 0; d < 7; ++d) week[d].DayOfWeek = d;
  for (const TTime& t : On) {
    week[static_cast<std::size_t>(t.Day)].On = support::At(t.Hour, t.Minute, t.Second);
  }
  for (const TTime& t : Off) {
    week[static_cast<std::size_t>(t.Day)].Off = support::At(t.Hour, t.Minute, t.Second);
  }
  return week;
}

TDeviceTime Clock(const TTime& T) {
  TDeviceTime clock;
  clock.DayOfWeek = static_cast<std::uint8_t>(T.Day);
  clock.Hour = static_cast<std::uint8_t>(T.Hour);
  clock.Minute = static_cast<std::uint8_t>(T.Minute);
  clock.Second = static_cast<std::uint8_t>(T.Second);
  return clock;
}

// Mon..Fri on at 07:00, off at 23:00; the weekend dark.
const std::array<TScheduleDay, 7> kOffice =
    Week({At(1, 7, 0), At(2, 7, 0), At(3, 7, 0), At(4, 7, 0), At(5, 7, 0)},
         {At(1, 23, 0), At(2, 23, 0), At(3, 23, 0), At(4, 23, 0), At(5, 23, 0)});

TEST(TvSchedule, TheLastSwitchingTimeBeforeTheClockSaysWhatIsExpected) {
  struct TCase {
    std::string Name;
    std::array<TScheduleDay, 7> Week;
    TTime Now;
    TTvExpected Expected;
    std::int64_t Ago;    // seconds since the last switching time
    bool LastOn;         // what it switched to
    std::int64_t Until;  // seconds to the next one
    bool InGrace;
  };
  const std::int64_t day = 86400;
  const std::vector<TCase> cases = {
      {"on time", kOffice, At(3, 12, 0), TTvExpected::On, 5 * 3600, true, 11 * 3600, false},
      {"evening off time", kOffice, At(3, 23, 30), TTvExpected::Off, 1800, false, 27000, false},
      {"morning before on", kOffice, At(3, 6, 59, 59), TTvExpected::Off, 8 * 3600 - 1, false, 1,
       false},
      // Monday morning looks back over the weekend to Friday's off time.
      {"week wrap", kOffice, At(1, 6, 0), TTvExpected::Off, 2 * day + 7 * 3600, false, 3600, false},
      // Sunday 00:00:05 looks back to Saturday's time, across the end of the week's numbering.
      {"numbering wrap", Week({At(6, 22, 0)}, {}), At(0, 0, 0, 5), TTvExpected::On, 2 * 3600 + 5,
       true, 7 * day - 2 * 3600 - 5, false},
      // A single switching time: the next one is itself, a week on.
      {"one time in the week", Week({At(2, 8, 0)}, {}), At(2, 9, 0), TTvExpected::On, 3600, true,
       7 * day - 3600, false},
      // A time at the clock's very second has been acted on: it is the last, and in its grace.
      {"at the second", kOffice, At(3, 7, 0), TTvExpected::On, 0, true, 16 * 3600, true},
      {"in grace", kOffice, At(3, 7, 9, 59), TTvExpected::On, 599, true, 16 * 3600 - 599, true},
      {"grace over", kOffice, At(3, 7, 10), TTvExpected::On, 600, true, 16 * 3600 - 600, false},
      // Both times of a day at the same moment: the power-off wins, as the device does.
      {"same moment", Week({At(4, 7, 0)}, {At(4, 7, 0)}), At(4, 8, 0), TTvExpected::Off, 3600,
       false, 7 * day - 3600, false},
      // In the same minute the later second decides.
      {"same minute, on later", Week({At(4, 7, 0, 30)}, {At(4, 7, 0, 10)}), At(4, 7, 0, 40),
       TTvExpected::On, 10, true, 7 * day - 30, true},
      {"same minute, off later", Week({At(4, 7, 0, 10)}, {At(4, 7, 0, 30)}), At(4, 7, 0, 20),
       TTvExpected::On, 10, true, 10, true},
  };
  for (const TCase& c : cases) {
    const TTvSchedule s = ScheduleExpectation(c.Week, Clock(c.Now), 0, 600s);
    EXPECT_EQ(s.Expected, c.Expected) << c.Name;
    EXPECT_EQ(s.Why, TNoExpectation::None) << c.Name;
    ASSERT_TRUE(s.Last && s.Next) << c.Name;
    EXPECT_EQ(s.Last->Seconds, c.Ago) << c.Name;
    EXPECT_EQ(s.Last->On, c.LastOn) << c.Name;
    EXPECT_EQ(s.Next->Seconds, c.Until) << c.Name;
    EXPECT_EQ(s.InGrace, c.InGrace) << c.Name;
  }
}

TEST(TvSchedule, TheLastAndNextSwitchingTimesNameTheirDayAndTime) {
  const TTvSchedule s = ScheduleExpectation(kOffice, Clock(At(6, 10, 0)), 0, 600s);
  ASSERT_TRUE(s.Last && s.Next);
  EXPECT_EQ(*s.Last, (TSwitchingTime{5, 23, 0, 0, false, 11 * 3600}));
  EXPECT_EQ(*s.Next, (TSwitchingTime{1, 7, 0, 0, true, 45 * 3600}));
}

TEST(TvSchedule, NothingIsExpectedWithoutATimeInCommandModeOrWithoutAClock) {
  std::array<TScheduleDay, 7> impossible = Week({At(1, 24, 0), At(2, 7, 60)}, {At(3, 7, 0, 60)});
  impossible[4].On = support::Time(false, 7, 0);  // a time left in the fields of a disabled one
  struct TCase {
    std::string Name;
    std::array<TScheduleDay, 7> Week;
    TDeviceTime Clock;
    std::uint8_t WorkMode;
    TNoExpectation Why;
  };
  TDeviceTime noDay = Clock(At(3, 12, 0));
  noDay.DayOfWeek = 7;
  TDeviceTime noTime = Clock(At(3, 12, 0));
  noTime.Minute = 60;
  for (const TCase& c : std::vector<TCase>{
           {"empty week", Week({}, {}), Clock(At(3, 12, 0)), 0, TNoExpectation::EmptyWeek},
           {"only times that cannot occur", impossible, Clock(At(3, 12, 0)), 0,
            TNoExpectation::EmptyWeek},
           {"command mode", kOffice, Clock(At(3, 12, 0)), 1, TNoExpectation::CommandMode},
           {"clock names no day", kOffice, noDay, 0, TNoExpectation::ClockNotValid},
           {"clock names no time", kOffice, noTime, 0, TNoExpectation::ClockNotValid},
       }) {
    const TTvSchedule s = ScheduleExpectation(c.Week, c.Clock, c.WorkMode, 600s);
    EXPECT_EQ(s.Expected, TTvExpected::Nothing) << c.Name;
    EXPECT_EQ(s.Why, c.Why) << c.Name;
    EXPECT_FALSE(s.Last || s.Next || s.InGrace) << c.Name;
    for (const std::int32_t tv : {std::int32_t{tvOn}, std::int32_t{tvOff}}) {
      EXPECT_EQ(JudgeTv(s, tv), TTvVerdict::Healthy) << c.Name;
    }
  }
}

TEST(TvSchedule, TheTelevisionIsJudgedAgainstTheExpectationAfterTheGrace) {
  const TTvSchedule on = ScheduleExpectation(kOffice, Clock(At(3, 12, 0)), 0, 600s);
  const TTvSchedule off = ScheduleExpectation(kOffice, Clock(At(3, 23, 30)), 0, 600s);
  const TTvSchedule onInGrace = ScheduleExpectation(kOffice, Clock(At(3, 7, 5)), 0, 600s);
  const TTvSchedule none = ScheduleExpectation(Week({}, {}), Clock(At(3, 12, 0)), 0, 600s);
  struct TCase {
    const TTvSchedule& Schedule;
    std::int32_t Tv;
    TTvVerdict Verdict;
  };
  const int kNotRead = -1;
  const std::vector<TCase> cases = {
      {on, tvOn, TTvVerdict::Healthy},
      {on, tvOff, TTvVerdict::Mismatch},
      {on, tvSwitchingOn, TTvVerdict::Mismatch},
      {on, tvSwitchingOff, TTvVerdict::Mismatch},
      {off, tvOff, TTvVerdict::Healthy},  // a deliberate off time
      {off, tvOn, TTvVerdict::Mismatch},
      {onInGrace, tvOff, TTvVerdict::Healthy},
      {onInGrace, tvSwitchingOn, TTvVerdict::Healthy},
      {on, tvNoAnswer, TTvVerdict::NoAnswer},
      {onInGrace, tvNoAnswer, TTvVerdict::NoAnswer},
      {none, tvNoAnswer, TTvVerdict::NoAnswer},
      {on, kNotRead, TTvVerdict::NotRead},
      {none, 9, TTvVerdict::NotRead},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(JudgeTv(cases[i].Schedule, cases[i].Tv), cases[i].Verdict) << "row " << i;
  }
}

}  // namespace
}  // namespace qev::test
