#include "link/port_list.h"

namespace qev {

namespace {

thread_local int tPresenceOnlyDepth = 0;

}  // namespace

TPresenceOnlyListing::TPresenceOnlyListing() { ++tPresenceOnlyDepth; }
TPresenceOnlyListing::~TPresenceOnlyListing() { --tPresenceOnlyDepth; }
bool TPresenceOnlyListing::Active() { return tPresenceOnlyDepth > 0; }

std::vector<std::string> PortPaths(const std::vector<std::string>& Names) {
  std::vector<std::string> paths;
  paths.reserve(Names.size());
  for (const std::string& name : Names) paths.push_back(PortPathPrefix + name);
  return paths;
}

bool PortListed(const std::string& Name, const TPortLister& Lister) {
  // The prefix's length is dropped wherever the prefix stands, so "ab/dev/x" is compared as its
  // text from the sixth character on, not as "x".
  const std::string bare =
      Name.find(PortPathPrefix) != std::string::npos ? Name.substr(PortPathPrefix.size()) : Name;
  if (!Lister) return false;
  for (const std::string& entry : Lister()) {
    if (entry == bare) return true;
  }
  return false;
}

std::string ListedPortPath(const std::string& PortName) {
#ifndef _WIN32
  if (!PortName.empty() && PortName.front() == '/' && PortName.rfind(PortPathPrefix, 0) != 0) {
    return PortName;
  }
#endif
  if (PortName.find(PortPathPrefix) != std::string::npos) {
    return PortPathPrefix + PortName.substr(PortPathPrefix.size());
  }
#ifndef _WIN32
  // A path of the user's own outside /dev is opened as it is.
  if (!PortName.empty() && PortName.front() == '/') return PortName;
#endif
  return PortPathPrefix + PortName;
}

}  // namespace qev
