/*
 * Takes a counting thread through the ways a worker can live: started at once, started late,
 * stopped before its start, and never started. The tests watch its atomics while its loop polls
 * Terminated, and the destructor does the last stop and join.
 */
#include "control/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qev {
namespace {

// Counts its passes until told to stop.
class TLoopThread final : public TWorkerThread {
 public:
  explicit TLoopThread(bool Suspended) {
    // The constructor body runs after Passes and Ran are initialized, so the new thread finds them
    // ready.
    if (!Suspended) Start();
  }
  ~TLoopThread() override {
    // Must come before Join, which would otherwise wait forever on a running loop; both come
    // before the counters are destroyed.
    Terminate();
    Join();
  }

  std::atomic<int> Passes{0};
  std::atomic<bool> Ran{false};

 protected:
  void Execute() override {
    Ran = true;
    while (!Terminated()) {
      ++Passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST(ControlWorkerThread, RunsUntilTerminatedAndWaitForTellsWhetherItEnded) {
  TLoopThread t(false);
  while (t.Passes < 3) std::this_thread::yield();
  EXPECT_FALSE(t.WaitFor(20)) << "still running";
  t.Terminate();
  EXPECT_TRUE(t.Terminated());
  EXPECT_TRUE(t.WaitFor(5000));
  EXPECT_TRUE(t.WaitFor(0)) << "ended before the call";
  t.WaitFor();
}

TEST(ControlWorkerThread, ASuspendedThreadRunsOnlyOnceStarted) {
  TLoopThread t(true);
  // Time for a thread that was started after all to run; nothing else can show it did not.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(t.Ran);
  EXPECT_FALSE(t.WaitFor(0));
  t.Start();
  t.Start();  // no second thread
  while (t.Passes < 1) std::this_thread::yield();
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.WaitFor(0));
}

TEST(ControlWorkerThread, TerminatedBeforeStartEndsAtOnce) {
  TLoopThread t(true);
  t.Terminate();
  t.Start();
  EXPECT_TRUE(t.WaitFor(5000));
  // The loop checks Terminated before its first pass, so not even one is counted.
  EXPECT_EQ(t.Passes, 0);
}

TEST(ControlWorkerThread, ANeverStartedThreadHasNothingToWaitForOrJoin) {
  TLoopThread t(true);
  // Must return although no run ever ends; a timed wait before the start reports false instead.
  t.WaitFor();
  EXPECT_FALSE(t.Ran);
}

}  // namespace
}  // namespace qev
