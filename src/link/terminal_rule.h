#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "link/open_failure.h"

namespace qev {

// A character device's number, as stat gives it in st_rdev.
struct TDeviceNumber {
  unsigned Major = 0;
  unsigned Minor = 0;
  bool operator==(const TDeviceNumber&) const = default;
};

// One terminal driver as /proc/tty/drivers lists it: its major number, its minors and its type
// ("serial", "pty:slave", "pty:master", "console", "system", "system:console", ...).
struct TTerminalDriver {
  unsigned Major = 0;
  unsigned FirstMinor = 0;
  unsigned LastMinor = 0;
  std::string Type;
};

// The lines of that file that read as a driver; any other line is left out.
std::vector<TTerminalDriver> ParseTerminalDrivers(const std::string& Text);

// What, besides a device's number, decides whether it may be opened as a port.
struct TTerminalContext {
  // The system's terminal drivers. Empty when the system does not tell them: then only the fixed
  // numbers of /dev/tty, the console and the virtual consoles are refused before the open, and
  // the open itself tells a terminal from any other device.
  std::vector<TTerminalDriver> Drivers;
  std::optional<TDeviceNumber> Controlling;               // the controlling terminal
  std::array<std::optional<TDeviceNumber>, 3> Streams{};  // terminals on stdin, stdout, stderr
  std::vector<TDeviceNumber> Consoles;  // the devices the system console writes to
};

// Why a character device must not be opened as a port, decided on its number before any open:
// Kind is OwnTerminal (Own says which), Console, NotASerialPort (a device that is no serial
// terminal), or None when it may be opened.
struct TTerminalRefusal {
  TOpenFailure Kind = TOpenFailure::None;
  TOwnTerminal Own = TOwnTerminal::None;
};

TTerminalRefusal TerminalRefusalOf(TDeviceNumber Device, const TTerminalContext& Context);

#ifndef _WIN32
// The running process's context, read anew at each call from /proc/tty/drivers,
// /proc/self/stat, its standard streams and /sys/class/tty/console/active.
TTerminalContext SystemTerminalContext();
#endif

}  // namespace qev
