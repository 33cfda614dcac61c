#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"

namespace qev::test {

// A clock whose Sleep only advances a tick counter and notes the sleep in a trace (the worker
// loop's 10 ms sleeps are only counted); Now gives a time the test sets. Safe for the worker
// and the test thread at once. A small real pause per sleep (off by default) keeps a worker's
// 10 ms loop from spinning flat out.
class TFakeClock final : public TClock {
 public:
  explicit TFakeClock(std::uint32_t StartTick = 0) : FTick(StartTick) {}

  TCalendarTime Now() override {
    std::lock_guard<std::mutex> lock(FMutex);
    return FNow;
  }
  void Sleep(std::uint32_t Ms) override {
    std::chrono::microseconds pause;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FTick += Ms;
      if (Ms == kLoopSleepMs) {
        ++FLoopSleeps;
      } else {
        FTrace.push_back("sleep " + std::to_string(Ms));
        FSleptMs += Ms;
      }
      pause = FRealPause;
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  std::uint32_t GetTickCount() override {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTick;
  }

  void SetNow(const TCalendarTime& Time) {
    std::lock_guard<std::mutex> lock(FMutex);
    FNow = Time;
  }
  void SetRealPause(std::chrono::microseconds Pause) {
    std::lock_guard<std::mutex> lock(FMutex);
    FRealPause = Pause;
  }
  // Adds an event of the test's own (a write, a read) to the trace, in order with the sleeps.
  void Note(const std::string& Event) {
    std::lock_guard<std::mutex> lock(FMutex);
    FTrace.push_back(Event);
  }
  // The sleeps and noted events in order, leaving out the worker loop's 10 ms sleeps.
  std::vector<std::string> Trace() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTrace;
  }
  // Milliseconds slept in all sleeps other than the worker loop's.
  std::uint64_t SleptMs() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSleptMs;
  }
  // How many 10 ms sleeps the worker loop has made: one ends every pass.
  std::uint64_t LoopSleeps() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FLoopSleeps;
  }
  void ClearTrace() {
    std::lock_guard<std::mutex> lock(FMutex);
    FTrace.clear();
    FSleptMs = 0;
  }

  static constexpr std::uint32_t kLoopSleepMs = 10;

 private:
  std::mutex FMutex;
  std::uint32_t FTick;
  TCalendarTime FNow;
  std::vector<std::string> FTrace;
  std::uint64_t FSleptMs = 0;
  std::uint64_t FLoopSleeps = 0;
  std::chrono::microseconds FRealPause{0};
};

}  // namespace qev::test
