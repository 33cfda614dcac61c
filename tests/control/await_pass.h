#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace qev::test {

// Posts a request and waits until the worker loop has finished the pass that took it. Passes
// counts the loop's 10 ms sleeps, one at the end of every pass. The count is read after the
// post: the pass under way then may have found the mailbox empty just before the post, so the
// pass after it takes the request at the latest, and its sleep is the second one from here.
// Read before the post instead, a test thread preempted in between would see idle passes and
// stop waiting before the request ran. While runs after the post, for a test that acts while
// the command runs. False when the request was refused or the pass did not end within Timeout.
inline bool PostAndAwaitPass(const std::function<std::uint64_t()>& Passes,
                             const std::function<bool()>& Post, const std::function<void()>& While,
                             std::chrono::milliseconds Timeout) {
  if (!Post()) return false;
  const std::uint64_t end = Passes() + 2;
  if (While) While();
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (Passes() < end) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qev::test
