#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/port_name.h"

namespace qev {

// What the port field lists from the window's creation until it is first shown and reads the
// machine's ports: "/dev/ttyS0" to "/dev/ttyS24" ("\\.\COM1" to "\\.\COM25" on Windows).
std::vector<std::string> InitialPortPaths();

// Where the port field starts among Paths: the first port the automatic search would try (one
// that it does not skip), or the first port when it would skip them all.
std::size_t FirstSearchedPort(const std::vector<std::string>& Paths);

// The one port the user named that the machine's list does not hold, added to that list for
// the window's controller while the path exists, so that the controller connects to it and
// watches it like a listed port. A search lists only the machine's ports: the lister leaves
// the named port out while Searching() holds. Copies share the name; safe from any thread.
class TNamedPort {
 public:
  TNamedPort();
  // The port's path when it is one of the user's own; otherwise no port is named.
  void Name(const TPortName& Port);
  std::string Named() const;
  void Restore(const std::string& Path);
  // The machine's list and the named port; Searching is asked on the controller's thread.
  TPortLister ListerOver(TPortLister Machine, std::function<bool()> Searching) const;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
};

}  // namespace qev
