#pragma once

#include <string>
#include <vector>

namespace qev {

// The program that holds a device open, as far as /proc shows it: first the process that has
// it locked (a lock on one of its open files of the device), then, as fuser finds it, the
// first other process with an open file on the same device, each the first by process id.
// Processes of other users stay hidden to an unprivileged caller.
struct TPortHolder {
  std::string Name;  // the process's command name
  long Pid = 0;      // 0 when no holder was found
};

TPortHolder FindPortHolder(const std::string& Path, const std::string& ProcRoot = "/proc");
// The holder of each of Paths, in their order, as FindPortHolder finds it, from one pass over
// the processes' open files for all of them: the pass costs milliseconds, and a search asks
// every port at once.
std::vector<TPortHolder> FindPortHolders(const std::vector<std::string>& Paths,
                                         const std::string& ProcRoot = "/proc");

// The program that a lock file of the port names, as serial programs leave one in a lock
// folder: "LCK..ttyUSB0" for /dev/ttyUSB0 (a port in a folder of /dev as "LCK..pts_3"), also
// under the name of the node a link leads to, holding the process id in text (or as four
// bytes). A lock of a process that has ended, or of this one, holds nothing.
TPortHolder LockFileHolder(const std::string& Path,
                           const std::vector<std::string>& LockFolders = {"/run/lock", "/var/lock"},
                           const std::string& ProcRoot = "/proc");

}  // namespace qev
