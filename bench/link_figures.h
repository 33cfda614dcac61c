#pragma once

#include <string>
#include <vector>

#include "bench_support.h"

namespace qev::bench {

struct TLinkOptions {
  int Runs = 50;       // runs of each transaction and of the command hand-over
  int ChainRuns = 10;  // connection chains
  // Silent pseudo-terminals listed before the device in the search rows, and in those without
  // the device.
  std::vector<int> SilentBeforeDevice = {0, 1, 3, 8};
  std::vector<int> SilentWithoutDevice = {1, 3, 8};
  int SearchRuns = 5;  // searches that find the device, per row
};

// The transactions one by one, the connection chain, the search and the hand-over of a posted
// command, against the simulator paced at 38400 baud on pseudo-terminals.
std::vector<TRow> MeasureLink(const TLinkOptions& Options);

}  // namespace qev::bench
