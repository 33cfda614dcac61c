#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"

namespace qev::test {

// A clock whose pauses only advance a tick counter and note the pause in a trace ("sleep N");
// the worker loop's waits are only counted, and one that nothing wakes lets its whole time pass
// at once. Now gives a time the test sets. Safe for the worker and the test thread at once. A
// small real pause per pause and wait (off by default) keeps a worker whose waits all time out
// from spinning flat out; a raise during that pause ends the wait with no fake time passed.
class TFakeClock final : public TClock {
 public:
  explicit TFakeClock(std::uint32_t StartTick = 0) : FTick(StartTick) {}

  TCalendarTime Now() override {
    std::lock_guard<std::mutex> lock(FMutex);
    return FNow;
  }
  bool Pause(TWakeup& Wakeup, std::uint32_t Ms) override {
    std::chrono::microseconds pause;
    std::function<void()> after;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FTick += Ms;
      FTrace.push_back("sleep " + std::to_string(Ms));
      FSleptMs += Ms;
      pause = FRealPause;
      after = FAfterSleep;
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    if (after) after();
    Ticked();
    return Wakeup.Stopped();
  }
  bool Await(TWakeup& Wakeup, std::uint32_t Ms) override {
    std::chrono::microseconds pause;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      ++FPasses;
      pause = Ms == 0 ? std::chrono::microseconds(0) : FRealPause;
    }
    if (Wakeup.Await(pause)) return true;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FTick += std::min(Ms, FAwaitLimit);
    }
    Ticked();
    return false;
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
  // The most one worker wait that nothing wakes moves the ticks on (by default all of it); 0 for
  // a test whose time passes only in the worker's pauses, as for a user who acts the moment the
  // worker is idle.
  void SetAwaitLimit(std::uint32_t Ms) {
    std::lock_guard<std::mutex> lock(FMutex);
    FAwaitLimit = Ms;
  }
  // Called after every pause, outside the clock's lock.
  void SetAfterSleep(std::function<void()> After) {
    std::lock_guard<std::mutex> lock(FMutex);
    FAfterSleep = std::move(After);
  }
  // Called whenever the ticks have moved on (after every pause, and every worker wait that was
  // not woken), outside the clock's lock: for a test's device whose time is this clock's.
  void SetOnTick(std::function<void()> OnTick) {
    std::lock_guard<std::mutex> lock(FMutex);
    FOnTick = std::move(OnTick);
  }
  // Adds an event of the test's own (a write, a read) to the trace, in order with the sleeps.
  void Note(const std::string& Event) {
    std::lock_guard<std::mutex> lock(FMutex);
    FTrace.push_back(Event);
  }
  // The sleeps and noted events in order, leaving out the worker loop's waits.
  std::vector<std::string> Trace() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTrace;
  }
  // Milliseconds slept in all pauses; the worker loop's waits are not pauses.
  std::uint64_t SleptMs() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSleptMs;
  }
  // How many waits the worker loop has begun: one ends every pass.
  std::uint64_t Passes() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FPasses;
  }
  void ClearTrace() {
    std::lock_guard<std::mutex> lock(FMutex);
    FTrace.clear();
    FSleptMs = 0;
  }

 private:
  std::mutex FMutex;
  std::uint32_t FTick;
  TCalendarTime FNow;
  std::vector<std::string> FTrace;
  std::uint64_t FSleptMs = 0;
  std::uint64_t FPasses = 0;
  std::uint32_t FAwaitLimit = std::numeric_limits<std::uint32_t>::max();
  std::chrono::microseconds FRealPause{0};
  std::function<void()> FAfterSleep;
  std::function<void()> FOnTick;

  void Ticked() {
    std::function<void()> onTick;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      onTick = FOnTick;
    }
    if (onTick) onTick();
  }
};

}  // namespace qev::test
