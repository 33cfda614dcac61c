#include "link/clock.h"

#include <time.h>

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "support/calendar.h"

namespace qev {
namespace {

// The bracket reads the clock that Now reads: time() reads a coarser one, which can still show
// the second before.
time_t RealtimeSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

TEST(RealClockTest, NowIsTheLocalCalendarTime) {
  const time_t before = RealtimeSeconds();
  const TCalendarTime now = RealClock().Now();
  const time_t after = RealtimeSeconds();
  tm want{};
  localtime_r(&before, &want);
  if (before != after && want.tm_sec != now.Second) localtime_r(&after, &want);
  support::ExpectCalendarTime(now, want);
}

TEST(RealClockTest, MillisecondsMove) {
  // Readings a few milliseconds apart differ in their milliseconds unless the clock leaves
  // them out; sampled several times so that one coincidence cannot pass.
  TClock& clock = RealClock();
  TWakeup wakeup;
  bool varied = false;
  const int first = clock.Now().Millisecond;
  for (int i = 0; i < 20 && !varied; ++i) {
    clock.Pause(wakeup, 7);
    varied = clock.Now().Millisecond != first;
  }
  EXPECT_TRUE(varied);
}

// The waits are in the time of the tick count: what a pause or a wait that nothing ends takes
// is what the ticks show.
TEST(RealClockTest, TickCountFollowsThePausesAndWaits) {
  TClock& clock = RealClock();
  TWakeup wakeup;
  EXPECT_FALSE(clock.Pause(wakeup, 30));
  EXPECT_FALSE(clock.Await(wakeup, 0));
  const std::uint32_t t0 = clock.GetTickCount();
  const auto s0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(clock.Pause(wakeup, 30));
  EXPECT_FALSE(clock.Await(wakeup, 30));
  const std::uint32_t t1 = clock.GetTickCount();
  const auto slept =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s0);
  EXPECT_GE(slept.count(), 60);
  // Unsigned difference, so a wrap between the two readings does not matter.
  const std::uint32_t ticks = t1 - t0;
  EXPECT_GE(ticks, 59u);
  // A stopped wakeup ends both at once.
  wakeup.Stop();
  const std::uint32_t t2 = clock.GetTickCount();
  EXPECT_TRUE(clock.Pause(wakeup, 10'000));
  EXPECT_TRUE(clock.Await(wakeup, 10'000));
  EXPECT_LT(static_cast<std::uint32_t>(clock.GetTickCount() - t2), 5'000u);
  EXPECT_LE(ticks, static_cast<std::uint32_t>(slept.count()) + 2u);
}

}  // namespace
}  // namespace qev
