/*
 * Supplies the port field's first list and starting index, and keeps the port the user named.
 * TNamedPort holds that path behind a mutex in a shared state, which the window writes and the
 * lister reads on the controller's thread.
 */
#include "ui/port_choice.h"

#include "link/port_list.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace qev {

std::vector<std::string> InitialPortPaths() {
  std::vector<std::string> paths;
#ifdef _WIN32
  for (int n = 1; n <= 25; ++n) paths.push_back(PortPathPrefix + "COM" + std::to_string(n));
#else
  for (int n = 0; n < 25; ++n) paths.push_back(PortPathPrefix + "ttyS" + std::to_string(n));
#endif
  return paths;
}

std::size_t FirstSearchedPort(const std::vector<std::string>& Paths) {
  const std::vector<std::string>& skipped = SearchSkippedPorts();
  const auto first = std::find_if(Paths.begin(), Paths.end(), [&](const std::string& Path) {
    return std::find(skipped.begin(), skipped.end(), Path) == skipped.end();
  });
  // With the first two paths skipped this gives 2; an empty Paths also gives 0, which is then no
  // valid index.
  return first == Paths.end() ? 0 : static_cast<std::size_t>(first - Paths.begin());
}

struct TNamedPort::TState {
  mutable std::mutex Lock;
  std::string Path;
};

TNamedPort::TNamedPort() : FState(std::make_shared<TState>()) {}

// A listed port stores an empty path, which clears a port named earlier.
void TNamedPort::Name(const TPortName& Port) { Restore(Port.Listed ? std::string() : Port.Path); }

std::string TNamedPort::Named() const {
  std::lock_guard<std::mutex> lock(FState->Lock);
  return FState->Path;
}

void TNamedPort::Restore(const std::string& Path) {
  std::lock_guard<std::mutex> lock(FState->Lock);
  FState->Path = Path;
}

TPortLister TNamedPort::ListerOver(TPortLister Machine, std::function<bool()> Searching) const {
  // Captures the shared state, not this, so the lister may outlive the object that made it.
  return [State = FState, Machine = std::move(Machine), Searching = std::move(Searching)] {
    std::vector<std::string> ports = Machine ? Machine() : std::vector<std::string>{};
    if (Searching && Searching()) return ports;
    std::string path;
    {
      // Held only for the copy, so Name and Restore never wait for WithOwnPort.
      std::lock_guard<std::mutex> lock(State->Lock);
      path = State->Path;
    }
    return WithOwnPort(std::move(ports), path);
  };
}

}  // namespace qev
