#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>

#include "link/clock.h"

namespace qev {

namespace {

class TWinClock final : public TClock {
 public:
  TCalendarTime Now() override {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    TCalendarTime time;
    time.Year = local.wYear;
    time.Month = local.wMonth;
    time.Day = local.wDay;
    time.Hour = local.wHour;
    time.Minute = local.wMinute;
    time.Second = local.wSecond;
    time.Millisecond = local.wMilliseconds;
    time.DayOfWeek = local.wDayOfWeek;  // 0 = Sunday, as everywhere in the tool
    return time;
  }
  std::uint32_t GetTickCount() override { return ::GetTickCount(); }
  bool Await(TWakeup& Wakeup, std::uint32_t Ms) override {
    return Wakeup.Await(std::chrono::milliseconds(Ms));
  }
  bool Pause(TWakeup& Wakeup, std::uint32_t Ms) override {
    return Wakeup.Pause(std::chrono::milliseconds(Ms));
  }
};

}  // namespace

// Never destroyed: a program that ends by exit() while its worker still runs (the display
// gone under the window) must not leave the worker a clock without its object.
TClock& RealClock() {
  static TWinClock* const clock = new TWinClock;
  return *clock;
}

}  // namespace qev
