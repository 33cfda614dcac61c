#include "ui/port_choice.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace qev {

std::string PortToOpen(const std::string& Typed, const TPortLister& Lister) {
  if (std::string listed = FindListedPort(Typed, Lister); !listed.empty()) return listed;
#ifdef _WIN32
  return Typed;
#else
  // A bare name is the port of that name under /dev, never a file in the current directory.
  if (Typed.empty() || Typed.front() != '/') return Typed;
  std::error_code ec;
  const std::string target = std::filesystem::canonical(Typed, ec).string();
  if (ec) return Typed;
  if (std::string listed = FindListedPort(target, Lister); !listed.empty()) return listed;
  // A link of the user's own stays the link, so that the retry after a loss goes where it leads
  // then, not to the terminal whose number it led to once.
  if (std::filesystem::is_symlink(Typed, ec)) return Typed;
  return target;
#endif
}

std::vector<std::string> InitialPortPaths() {
  std::vector<std::string> paths;
#ifdef _WIN32
  for (int n = 1; n <= 25; ++n) paths.push_back(PortPathPrefix + "COM" + std::to_string(n));
#else
  for (int n = 0; n < 25; ++n) paths.push_back(PortPathPrefix + "ttyS" + std::to_string(n));
#endif
  return paths;
}

struct TNamedPort::TState {
  mutable std::mutex Lock;
  std::string Path;
};

TNamedPort::TNamedPort() : FState(std::make_shared<TState>()) {}

void TNamedPort::Name(const std::string& Path, const TPortLister& Machine) {
#ifdef _WIN32
  // Windows opens only the ports of its device map.
  static_cast<void>(Path);
  static_cast<void>(Machine);
  Restore({});
#else
  Restore(FindListedPort(Path, Machine).empty() ? Path : std::string());
#endif
}

std::string TNamedPort::Named() const {
  std::lock_guard<std::mutex> lock(FState->Lock);
  return FState->Path;
}

void TNamedPort::Restore(const std::string& Path) {
  std::lock_guard<std::mutex> lock(FState->Lock);
  FState->Path = Path;
}

TPortLister TNamedPort::ListerOver(TPortLister Machine, std::function<bool()> Searching) const {
  return [State = FState, Machine = std::move(Machine), Searching = std::move(Searching)] {
    std::vector<std::string> ports = Machine ? Machine() : std::vector<std::string>{};
    if (Searching && Searching()) return ports;
    std::string path;
    {
      std::lock_guard<std::mutex> lock(State->Lock);
      path = State->Path;
    }
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return ports;
    // Listed as the list names its ports, so that the controller finds it by its path.
    const bool prefixed = path.rfind(PortPathPrefix, 0) == 0;
    ports.push_back(prefixed ? path.substr(PortPathPrefix.size()) : path);
    return ports;
  };
}

}  // namespace qev
