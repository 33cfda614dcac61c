#pragma once

#include <string>
#include <vector>

#include "link/port_list.h"

namespace qev {

// A port as the user named it, resolved once: the path that is opened and watched, the name
// that messages show, and whether the machine's list holds it (otherwise it is a port of the
// user's own, such as a pseudo-terminal or a socat link, that the list does not know).
struct TPortName {
  std::string Path;
  std::string Shown;
  bool Listed = false;
};

// A name to a system path. On Windows a listed port named in any case, bare or as a path
// ("COM5", "com5", "\\.\com5"), is the list's own ("\\.\COM5", shown as "COM5"); any other bare
// name gets the prefix, and a name with a separator is a path as given. On Linux a bare name is
// the port of that name under /dev, never a file in the working folder; a name with a / is a
// path (a relative one from the working folder). A link stays the link, whether it leads to a
// listed port (the stable names under /dev/serial/by-id/ and /dev/qev/) or to one of the
// user's own: the connection follows it anew at every connect and at every retry after a loss
// (FollowLink), so that a device that comes back on another node is found there, and another
// device that took the old node is never opened. Other paths are resolved. Listed tells whether
// the path, or where it leads, is a listed port. Shown is the name as given, except a listed
// Windows port's, which is the list's. Empty stays empty.
TPortName ResolvePortName(const std::string& Given, const TPortLister& Lister);

// Where the link Path leads now, resolved to the end; Path itself when it is no link; empty
// when it leads nowhere. On Windows, Path.
std::string FollowLink(const std::string& Path);

// A system path back to the name people know it by, as the window shows it: on Windows the
// bare name ("COM7" for "\\.\COM7"), on Linux the path itself.
std::string ShownPortName(const std::string& Path);

// Listed, and the user's own port Path at its end when the list does not hold it and the path
// exists, in the form that PortListed compares; so that a controller over this list connects to
// it and watches it like a listed port. Windows opens only the ports of its device map: there
// the list stays as it is.
std::vector<std::string> WithOwnPort(std::vector<std::string> Listed, const std::string& Path);

}  // namespace qev
