#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qev::support {

// Polls Done every Poll until it holds (true) or Timeout has passed (false).
inline bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout,
                      std::chrono::milliseconds Poll = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + Timeout;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(Poll);
  }
  return true;
}

}  // namespace qev::support
