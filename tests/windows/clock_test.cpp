#include "link/clock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "support/calendar.h"

namespace qev {
namespace {

TEST(WinClock, NowIsTheLocalCalendarTimeOfTheCRuntime) {
  const std::time_t before = std::time(nullptr);
  const TCalendarTime now = RealClock().Now();
  const std::time_t after = std::time(nullptr);
  std::tm want{};
  localtime_s(&want, &before);
  if (before != after && want.tm_sec != now.Second) localtime_s(&want, &after);
  support::ExpectCalendarTime(now, want);
}

// The waits are in the time of the tick count.
TEST(WinClock, TickCountFollowsThePausesAndWaits) {
  TClock& clock = RealClock();
  TWakeup wakeup;
  const std::uint32_t t0 = clock.GetTickCount();
  const auto s0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(clock.Pause(wakeup, 50));
  EXPECT_FALSE(clock.Await(wakeup, 50));
  const std::uint32_t ticks = clock.GetTickCount() - t0;  // unsigned: a wrap does not matter
  const auto slept =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s0);
  EXPECT_GE(slept.count(), 95);
  // The tick count may move in steps of one timer interval (up to about 16 ms).
  EXPECT_GE(ticks, 80u);
  EXPECT_LE(ticks, static_cast<std::uint32_t>(slept.count()) + 20u);
}

}  // namespace
}  // namespace qev
