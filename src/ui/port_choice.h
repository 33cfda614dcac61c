#pragma once

#include <memory>
#include <string>

#include "link/port_name.h"

namespace qev {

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
