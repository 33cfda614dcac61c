#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/clock.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "support/frames.h"
#include "support/ports.h"
#include "support/wait.h"

namespace qev::rel {

using support::At;
using support::Frame;
using support::TBytes;
using support::TPorts;
using support::WaitUntil;
using TSteady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest a read waits when nothing arrives: 5 x 128 + 100 ms.
inline constexpr std::int64_t kSilentReadMs = 740;
// One unanswered read of an exchange: the read and the pause after it.
inline constexpr std::int64_t kReadCycleMs = kSilentReadMs + 150;

inline std::int64_t MsSince(TSteady::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TSteady::now() - Start).count();
}

// Makes the simulator answer requests for which Reply gives bytes with exactly those bytes
// (raw, not framed), instead of its own reply; other requests are served as usual.
inline void ReplyWith(sim::TDeviceSimulator& Device,
                      std::function<std::optional<TBytes>(const TBytes& Request)> Reply) {
  sim::TFaults f = Device.Faults();
  f.Ignore = [&Device, Reply = std::move(Reply)](const TBytes& Request) {
    std::optional<TBytes> bytes = Reply(Request);
    if (!bytes) return false;
    Device.SendRaw(*bytes);
    return true;
  };
  Device.SetFaults(f);
}

inline std::size_t CountOf(const std::vector<TBytes>& Requests, std::uint8_t Code) {
  std::size_t n = 0;
  for (const TBytes& r : Requests) n += !r.empty() && r[0] == Code;
  return n;
}

// Resident set size of this process in KiB.
inline std::int64_t RssKiB() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t pages = 0;
  std::int64_t resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Built with a sanitizer, whose shadow memory and quarantine make the resident size grow
// without any leak; leaks are then found by the sanitizer itself.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// One row of the reliability table: what was tried, how often, and what was lost. Rows go to
// the file named by QEV_RELIABILITY_LOG, when it is set, one line each (tab-separated: suite,
// what, times, lost, figures); `make reliability` prints them as a table.
inline void Report(const std::string& Suite, const std::string& What, std::uint64_t Times,
                   std::uint64_t Lost, const std::string& Figures = std::string()) {
  const char* path = std::getenv("QEV_RELIABILITY_LOG");
  if (path == nullptr || *path == 0) return;
  std::ostringstream line;
  line << Suite << '\t' << What << '\t' << Times << '\t' << Lost << '\t' << Figures << '\n';
  const std::string text = line.str();
  // One append per row, so that rows of tests running side by side never interleave.
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
  close(fd);
}

}  // namespace qev::rel
