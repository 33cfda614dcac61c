#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qev {

// The machine's serial ports as bare names in the system's order, read anew at each call.
using TPortLister = std::function<std::vector<std::string>()>;

// The platform's list: on Linux the kernel's tty devices that have hardware behind them, on
// Windows the registry's serial device map.
std::vector<std::string> SystemPortList();

// While one lives on a thread, SystemPortList on that thread opens no port: a legacy port whose
// node and system entry are there counts as present, without the open that asks whether a UART
// answers behind it. For the check that a connected port is still there, made every second:
// opening a port raises and drops its modem lines, which a modem or a UPS on it sees.
class TPresenceOnlyListing {
 public:
  TPresenceOnlyListing();
  ~TPresenceOnlyListing();
  TPresenceOnlyListing(const TPresenceOnlyListing&) = delete;
  TPresenceOnlyListing& operator=(const TPresenceOnlyListing&) = delete;
  // True while one lives on the calling thread.
  static bool Active();
};

// The prefix that turns a bare port name into the path that is opened: "/dev/" or "\\.\".
extern const std::string PortPathPrefix;

// PortPathPrefix followed by each name, in order.
std::vector<std::string> PortPaths(const std::vector<std::string>& Names);

// True when Name, a port path or a bare name, is one of the listed ports. A name that holds
// the prefix anywhere loses its first prefix-length characters before the whole-text,
// case-sensitive comparison.
bool PortListed(const std::string& Name, const TPortLister& Lister);

// The path that is opened for a name PortListed accepted: the prefix followed by the listed
// entry that the name was matched with. A port path stays as it is, and so does an absolute
// path (a port that the caller lists by its full path, such as a pseudo-terminal's); a bare
// name gets the prefix, so that it never opens a file of the same name in the current
// directory.
std::string ListedPortPath(const std::string& PortName);

// The two legacy ports that the automatic search never probes ("/dev/ttyS0" and "/dev/ttyS1",
// or "\\.\COM1" and "\\.\COM2"), as full paths.
const std::vector<std::string>& SearchSkippedPorts();

// Whether the port at Path is one of the legacy UARTs by its name ("/dev/ttyS…"), which the
// search asks last; none on Windows.
bool IsLegacyUart(const std::string& Path);

#ifndef _WIN32
// The Linux lister over explicit roots, so that tests can point it at a temporary tree.
std::vector<std::string> LinuxPortList(const std::string& SysClassTty = "/sys/class/tty",
                                       const std::string& DevRoot = "/dev");
#endif

}  // namespace qev
