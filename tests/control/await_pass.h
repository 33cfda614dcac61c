#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "control/qev_control.h"

namespace qev::test {

// Posts a request and waits until the worker has finished the work it posted: the request
// count is read right after the post, and the worker's count of finished requests reaches it
// once the pass that ran the request has ended. While runs after the post, for a test that acts
// while the command runs. False when the request was refused or did not end within Timeout.
inline bool PostAndAwaitDone(const TQEVControl& Control, const std::function<bool()>& Post,
                             const std::function<void()>& While,
                             std::chrono::milliseconds Timeout) {
  if (!Post()) return false;
  const std::uint64_t posted = Control.RequestsPosted();
  if (While) While();
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (Control.RequestsDone() < posted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qev::test
