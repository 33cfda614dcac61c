#include "ui/port_choice.h"

#include <filesystem>
#include <system_error>

namespace qev {

std::string PortToOpen(const std::string& Typed, const TPortLister& Lister) {
  if (PortListed(Typed, Lister)) return Typed;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_symlink(Typed, ec)) return Typed;
  const std::string target = fs::canonical(Typed, ec).string();
  if (ec || !PortListed(target, Lister)) return Typed;
  return target;
}

}  // namespace qev
