#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "link/clock.h"

namespace qev {

namespace {

class TWinClock final : public TClock {
 public:
  TCalendarTime Now() override {
    SYSTEMTIME Local{};
    GetLocalTime(&Local);
    TCalendarTime Time;
    Time.Year = Local.wYear;
    Time.Month = Local.wMonth;
    Time.Day = Local.wDay;
    Time.Hour = Local.wHour;
    Time.Minute = Local.wMinute;
    Time.Second = Local.wSecond;
    Time.Millisecond = Local.wMilliseconds;
    Time.DayOfWeek = Local.wDayOfWeek;  // 0 = Sunday, as everywhere in the tool
    return Time;
  }
  void Sleep(std::uint32_t Ms) override { ::Sleep(Ms); }
  std::uint32_t GetTickCount() override { return ::GetTickCount(); }
};

}  // namespace

TClock& RealClock() {
  static TWinClock Clock;
  return Clock;
}

}  // namespace qev
