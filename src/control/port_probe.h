#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/control_types.h"
#include "link/clock.h"
#include "link/com_port.h"
#include "link/open_failure.h"

namespace qev {

inline constexpr std::int32_t kPortBaudRate = 38400;
// How often an open that may yet succeed is tried, and the wait after each failed one.
inline constexpr std::int32_t kOpenAttempts = 5;
inline constexpr std::uint32_t kOpenWaitMs = 500;

// Whether an open that failed so is given up at once rather than tried again.
bool LeftAlone(TOpenFailure Kind, TOpenMode Mode);

// One port the search asks: its path, and its place in the order of preference (lower first).
struct TProbeTarget {
  std::string Path;
  std::int32_t Rank = 0;
};

struct TProbeOutcome {
  TProbeEnd End = TProbeEnd::Silent;
  TOpenError Why;
  std::string DeviceName;  // Answered: the name it gave
};

// Asks every target at once, each on a thread of its own, whether the device is on it: the
// open (the search's, which leaves another program's port alone), then the ping and the
// identification, with the same requests and time-outs as one after another. As soon as one
// names itself every other probe ends and its port is closed, its line settings put back;
// among those that had answered by then, the lowest rank wins, then the earlier target. The
// winner's port goes into Into, open. Stopped ends every probe early, with no winner.
class TParallelProbe {
 public:
  TParallelProbe(TClock& Clock, std::function<bool()> Stopped);

  // With FirstOpen, Into is already open on Targets[0] (the connection): that port is asked
  // as it is and, when it wins, stays open; when another wins it is closed. Gives the winner's
  // index or -1, and an outcome per target.
  std::int32_t Run(const std::vector<TProbeTarget>& Targets, TComPort& Into,
                   std::vector<TProbeOutcome>& Outcomes, bool FirstOpen = false);

 private:
  TClock& FClock;
  std::function<bool()> FStopped;
};

}  // namespace qev
