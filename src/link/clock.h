#pragma once

#include <chrono>
#include <cstdint>

#include "link/wakeup.h"

namespace qev {

// A local calendar date and time, split into its parts.
struct TCalendarTime {
  int Year = 2000;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
  int DayOfWeek = 6;  // 0 = Sunday ... 6 = Saturday
};

// Time as the controller sees it: the date, a tick count and the two waits, all in one time.
// Every wait of the controller is one of the waits below, and its length is measured on the
// same clock's ticks, so a clock made for tests (whose time passes only in its own waits) runs
// the controller without real waiting. The real clock is the default.
class TClock {
 public:
  virtual ~TClock() = default;
  virtual TCalendarTime Now() = 0;           // the PC's local time
  virtual std::uint32_t GetTickCount() = 0;  // milliseconds, wraps after about 49.7 days

  // The worker's wait for work: until Wakeup is raised or stopped, or Ms have passed (0: only
  // looks). Every pass of the worker's loop ends with one. True when woken.
  virtual bool Await(TWakeup& Wakeup, std::uint32_t Ms) = 0;
  // A pause inside a transaction: Ms, or less once Wakeup is stopped; a raise does not end it.
  // True when stopped.
  virtual bool Pause(TWakeup& Wakeup, std::uint32_t Ms) = 0;
};

TClock& RealClock();

}  // namespace qev
