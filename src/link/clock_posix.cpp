#include <time.h>

#include <chrono>

#include "link/clock.h"

namespace qev {

namespace {

class TRealClock final : public TClock {
 public:
  TCalendarTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    TCalendarTime t;
    t.Year = local.tm_year + 1900;
    t.Month = local.tm_mon + 1;
    t.Day = local.tm_mday;
    t.Hour = local.tm_hour;
    t.Minute = local.tm_min;
    // A leap second shows as the last second of its minute.
    t.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
    t.Millisecond = static_cast<int>(ts.tv_nsec / 1'000'000);
    t.DayOfWeek = local.tm_wday;
    return t;
  }

  bool Await(TWakeup& Wakeup, std::uint32_t Ms) override {
    return Wakeup.Await(std::chrono::milliseconds(Ms));
  }
  bool Pause(TWakeup& Wakeup, std::uint32_t Ms) override {
    return Wakeup.Pause(std::chrono::milliseconds(Ms));
  }

  std::uint32_t GetTickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
    return static_cast<std::uint32_t>(ms);
  }
};

}  // namespace

// Never destroyed: a program that ends by exit() while its worker still runs (the display
// gone under the window) must not leave the worker a clock without its object.
TClock& RealClock() {
  static TRealClock* const clock = new TRealClock;
  return *clock;
}

}  // namespace qev
