/*
 * Gathers from the running process and the system what TerminalRefusalOf needs to judge a device
 * number. SystemTerminalContext fills each part on its own, so a source that cannot be read leaves
 * just its part empty and raises no error. Devices are compared by major and minor number,
 * whatever path led to them.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "link/terminal_rule.h"

namespace qev {

namespace {

TDeviceNumber NumberOf(dev_t Device) { return {major(Device), minor(Device)}; }

// A file that cannot be opened gives an empty text, which the callers take as nothing known.
std::string FileText(const std::string& Path) {
  std::ifstream in(Path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tty_nr field of /proc/self/stat; nothing when the process has no controlling terminal.
std::optional<TDeviceNumber> ControllingTerminal() {
  const std::string stat = FileText("/proc/self/stat");
  // The program's name in brackets may hold blanks: the fields count from its closing bracket.
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end + 1));
  std::string state;
  long long parent = 0;
  long long group = 0;
  long long session = 0;
  unsigned long long tty = 0;
  // The terminal is the fifth field after the bracket, and 0 there means none.
  if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) return std::nullopt;
  // The major is in bits 8 to 19, the minor split around it: 0x10882c gives major 0x88 (136) and
  // minor 0x2c | 0x100 (300).
  return TDeviceNumber{static_cast<unsigned>((tty >> 8) & 0xfff),
                       static_cast<unsigned>((tty & 0xff) | ((tty >> 12) & 0xfff00))};
}

// The devices named in /sys/class/tty/console/active ("ttyS0 tty0"), by their "major:minor".
std::vector<TDeviceNumber> ConsoleDevices() {
  std::vector<TDeviceNumber> devices;
  std::istringstream names(FileText("/sys/class/tty/console/active"));
  for (std::string name; names >> name;) {
    // The name becomes part of a path, so it must stay a single entry of that folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..") continue;
    std::istringstream number(FileText("/sys/class/tty/" + name + "/dev"));
    TDeviceNumber device;
    char colon = 0;
    if (number >> device.Major >> colon >> device.Minor && colon == ':') devices.push_back(device);
  }
  return devices;
}

}  // namespace

TTerminalContext SystemTerminalContext() {
  TTerminalContext context;
  context.Drivers = ParseTerminalDrivers(FileText("/proc/tty/drivers"));
  context.Controlling = ControllingTerminal();
  for (int fd = 0; fd < 3; ++fd) {
    struct stat stream {};
    // A stream redirected to a file or pipe leaves its slot empty; the slot's index tells input,
    // output and error apart.
    if (isatty(fd) == 1 && fstat(fd, &stream) == 0 && S_ISCHR(stream.st_mode)) {
      context.Streams[static_cast<std::size_t>(fd)] = NumberOf(stream.st_rdev);
    }
  }
  context.Consoles = ConsoleDevices();
  return context;
}

}  // namespace qev
