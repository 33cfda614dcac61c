#pragma once

#include <string>

namespace qev {

// The program that holds a device open, as far as /proc shows it: first the process that has
// it locked (/proc/locks), then, as fuser finds it, the first other process with an open file
// on the same device. Processes of other users stay hidden to an unprivileged caller.
struct TPortHolder {
  std::string Name;  // the process's command name
  long Pid = 0;      // 0 when no holder was found
};

TPortHolder FindPortHolder(const std::string& Path, const std::string& ProcRoot = "/proc");

}  // namespace qev
