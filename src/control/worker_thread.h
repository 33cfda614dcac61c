#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "link/wakeup.h"

namespace qev {

// A small worker thread: Execute runs on its own thread, started at construction unless
// suspended; Terminate sets a flag that Execute polls and stops the thread's wake-up, which
// ends its waits. A derived class must call Start at the
// end of its own constructor (when not suspended) and Join at the start of its destructor, so
// that Execute never runs on a half-built or half-destroyed object.
class TWorkerThread {
 public:
  virtual ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  void Terminate();
  bool Terminated() const;
  // True when Execute has returned within TimeoutMs (or before the call).
  bool WaitFor(std::uint32_t TimeoutMs);
  // Waits without a time limit until Execute has returned.
  void WaitFor();
  void Start();  // starts a thread created suspended; no effect once started

 protected:
  TWorkerThread() = default;
  virtual void Execute() = 0;
  // Called by Terminate, on the terminating thread, after the flag is set: for what else must
  // end early, such as a transfer in progress. Must be safe for any thread.
  virtual void Terminating() {}
  void Join();
  // Raised to end the worker's wait for work; stopped by Terminate.
  TWakeup& Wakeup() { return FWakeup; }

 private:
  std::atomic<bool> FTerminated{false};
  TWakeup FWakeup;
  std::mutex FMutex;
  std::condition_variable FFinishedCv;
  bool FFinished = false;
  bool FStarted = false;
  std::thread FThread;
};

}  // namespace qev
