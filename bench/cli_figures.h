#pragma once

#include <string>
#include <vector>

#include "bench_support.h"

namespace qev::bench {

struct TCliOptions {
  int Runs = 10;
  std::string Program;  // qevctl
};

// qevctl status and qevctl apply (one day changed, nothing changed) as whole program runs
// against the simulator paced at 38400 baud, against floors made of the connection chain's and
// the transactions' floors in Link (rows of MeasureLink).
std::vector<TRow> MeasureCli(const TCliOptions& Options, const std::vector<TRow>& Link);

}  // namespace qev::bench
