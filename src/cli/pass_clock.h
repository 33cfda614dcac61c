#pragma once

#include <atomic>
#include <cstdint>

#include "link/clock.h"

namespace qev::cli {

// The real clock, counting the worker's passes: every pass of the controller's worker loop ends
// with one 10 ms sleep, and no transaction sleeps that long. A request has been taken and its
// work has ended once two passes have begun their sleep after the request was posted and this
// count was read: the first may belong to the pass under way at the post, the second is at the
// latest the one that ran it.
class TPassClock final : public TClock {
 public:
  TCalendarTime Now() override;
  void Sleep(std::uint32_t Ms) override;
  std::uint32_t GetTickCount() override;

  std::uint64_t Passes() const { return FPasses.load(); }

 private:
  static constexpr std::uint32_t kLoopSleepMs = 10;
  std::atomic<std::uint64_t> FPasses{0};
};

}  // namespace qev::cli
