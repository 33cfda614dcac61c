#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/port_list.h"

namespace qev {

// The port that a typed name connects to: the listed port it names (on Windows "COM7" and
// "com7" name "\\.\COM7"); the link's target when the name is a symbolic link to a listed port
// (the stable names under /dev/serial/by-id/ are such links); otherwise, on Linux, an absolute
// path that exists, a port the user made (a pseudo-terminal, a socat or ser2net link: a link
// is kept as typed, other paths resolved) that the controller's open then accepts only when it
// is a terminal;
// otherwise the name unchanged, which the controller refuses as not found.
std::string PortToOpen(const std::string& Typed, const TPortLister& Lister);

// What the port field lists from the window's creation until it is first shown and reads the
// machine's ports: "/dev/ttyS0" to "/dev/ttyS24" ("\\.\COM1" to "\\.\COM25" on Windows).
std::vector<std::string> InitialPortPaths();

// The one port the user named that the machine's list does not hold, added to that list for
// the window's controller while the path exists, so that the controller connects to it and
// watches it like a listed port. A search lists only the machine's ports: the lister leaves
// the named port out while Searching() holds. Copies share the name; safe from any thread.
class TNamedPort {
 public:
  TNamedPort();
  // Path, when the machine's list does not hold it; otherwise no port is named.
  void Name(const std::string& Path, const TPortLister& Machine);
  std::string Named() const;
  void Restore(const std::string& Path);
  // The machine's list and the named port; Searching is asked on the controller's thread.
  TPortLister ListerOver(TPortLister Machine, std::function<bool()> Searching) const;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
};

}  // namespace qev
