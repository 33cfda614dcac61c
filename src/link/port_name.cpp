/*
 * Turns a port name as given into the path to open, the name to show and whether the port is
 * listed, and converts such paths for later use. ResolvePortName relies on ListedSpelling on
 * Windows and on PathOf elsewhere. On Linux it may return a link unresolved, and FollowLink then
 * finds the device behind it. Nothing is cached: the lister and the file system are asked anew.
 */
#include "link/port_name.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qev {

namespace {

#ifdef _WIN32
bool SameIgnoringCase(const std::string& A, const std::string& B) {
  const auto lower = [](char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
  };
  // The lengths are compared too, so "COM1" does not match "COM10".
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [&lower](char X, char Y) { return lower(X) == lower(Y); });
}

// The list's own spelling of the port Given names in any case, bare or as a path; empty when
// the list holds no such port.
std::string ListedSpelling(const std::string& Given, const TPortLister& Lister) {
  if (!Lister) return {};
  const bool prefixed = Given.size() >= PortPathPrefix.size() &&
                        SameIgnoringCase(Given.substr(0, PortPathPrefix.size()), PortPathPrefix);
  const std::string bare = prefixed ? Given.substr(PortPathPrefix.size()) : Given;
  for (const std::string& entry : Lister()) {
    if (SameIgnoringCase(entry, bare)) return entry;
  }
  return {};
}
#else
// A bare name is under /dev; a relative path is taken from the working folder.
std::string PathOf(const std::string& Given) {
  if (Given.find('/') == std::string::npos) return PortPathPrefix + Given;
  if (Given.front() == '/') return Given;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(Given, error);
  // From /tmp, "./a/pty" becomes "/tmp/a/pty"; if the working folder cannot be had, the name stays
  // as given.
  return error ? Given : absolute.lexically_normal().string();
}
#endif

}  // namespace

TPortName ResolvePortName(const std::string& Given, const TPortLister& Lister) {
  if (Given.empty()) return {};
#ifdef _WIN32
  if (const std::string entry = ListedSpelling(Given, Lister); !entry.empty()) {
    return {PortPathPrefix + entry, entry, true};
  }
  const bool path = Given.find_first_of("/\\") != std::string::npos;
  return {path ? Given : PortPathPrefix + Given, Given, false};
#else
  const std::string path = PathOf(Given);
  if (PortListed(path, Lister)) return {path, Given, true};
  std::error_code ec;
  // This fails for a missing node or a dangling link, and the path is then kept as an unlisted
  // port.
  const std::string target = std::filesystem::canonical(path, ec).string();
  if (ec) return {path, Given, false};
  // Only the last component is tested: a node reached through a linked folder is no link and gives
  // its resolved target.
  const bool link = std::filesystem::is_symlink(path, ec);
  if (PortListed(target, Lister)) return {link ? path : target, Given, true};
  if (link) return {path, Given, false};
  return {target, Given, false};
#endif
}

std::string FollowLink(const std::string& Path) {
#ifndef _WIN32
  std::error_code ec;
  // A path that cannot be examined counts as no link and comes back unchanged.
  if (Path.empty() || !std::filesystem::is_symlink(Path, ec)) return Path;
  const std::string target = std::filesystem::canonical(Path, ec).string();
  return ec ? std::string() : target;
#else
  return Path;
#endif
}

std::string ShownPortName(const std::string& Path) {
#ifdef _WIN32
  if (Path.rfind(PortPathPrefix, 0) == 0) return Path.substr(PortPathPrefix.size());
#endif
  return Path;
}

std::vector<std::string> WithOwnPort(std::vector<std::string> Listed, const std::string& Path) {
#ifndef _WIN32
  std::error_code ec;
  // The test follows links, so a dangling one is not added.
  if (Path.empty() || !std::filesystem::exists(Path, ec) ||
      PortListed(Path, [&Listed] { return Listed; })) {
    return Listed;
  }
  // PortListed drops the prefix's length from a name that holds the prefix anywhere.
  const bool prefixed = Path.find(PortPathPrefix) != std::string::npos;
  // "/dev/pts/3" is added as "pts/3", while "/tmp/pty" stays whole.
  Listed.push_back(prefixed ? Path.substr(PortPathPrefix.size()) : Path);
#else
  static_cast<void>(Path);
#endif
  return Listed;
}

}  // namespace qev
