#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qev {

// How one thread ends another's wait early: a raise ends the current or next wait for work
// once (a request was posted), the stop ends every wait from then on (the program is closing).
// Safe for any number of threads.
class TWakeup {
 public:
  using TDuration = std::chrono::steady_clock::duration;

  void Raise();
  void Stop();
  bool Stopped() const { return FStopped.load(std::memory_order_acquire); }

  // Until raised or stopped, or For has passed (zero: only looks). Takes the raise; true when
  // woken rather than timed out.
  bool Await(TDuration For);
  // For, or less once stopped; a raise does not end it. True when stopped.
  bool Pause(TDuration For);

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FRaised = false;
  std::atomic<bool> FStopped{false};
};

}  // namespace qev
