#pragma once

#include <string>
#include <vector>

#include "bench_support.h"

namespace qev::bench {

struct TLinkOptions {
  int Runs = 50;        // runs of each transaction and of the command hand-over
  int ChainRuns = 10;   // connection chains
  int SilentPorts = 3;  // silent pseudo-terminals that the search probes before the device
};

// The transactions one by one, the connection chain, the search and the hand-over of a posted
// command, against the simulator paced at 38400 baud on pseudo-terminals.
std::vector<TRow> MeasureLink(const TLinkOptions& Options);

}  // namespace qev::bench
