#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "link/port_list.h"

namespace qev {

namespace fs = std::filesystem;

const std::string PortPathPrefix = "/dev/";

namespace {

// The legacy 8250 driver registers a fixed number of ports whether or not a UART answers behind
// them. Such a port reports the type PORT_UNKNOWN; a device node that cannot be opened or asked
// counts as no UART either, except one that is busy: a program (this one, too) holds it
// exclusively, so a UART is behind it.
bool Has8250Uart(const fs::path& DevNode) {
  const int fd = open(DevNode.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  serial_struct info{};
  const bool known = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return known;
}

// True when the device or one of the devices above it is bound to the legacy 8250 driver. Older
// kernels link a port straight to that driver's device; newer ones put a port device and a
// controller device of the serial core in between, whose drivers have other names.
bool UnderLegacy8250(const fs::path& Device) {
  std::error_code ec;
  fs::path dir = fs::canonical(Device, ec);
  if (ec) return false;
  for (;;) {
    const fs::path driver = fs::canonical(dir / "driver", ec);
    if (!ec && driver.filename() == "serial8250") return true;
    if (!dir.has_relative_path()) return false;
    dir = dir.parent_path();
  }
}

bool IsSerialPort(const fs::path& Entry, const fs::path& DevNode) {
  std::error_code ec;
  const fs::path device = Entry / "device";
  // Virtual terminals, pseudo-terminals and the console have no device behind them.
  if (!fs::exists(device, ec)) return false;
  if (UnderLegacy8250(device)) {
    if (TPresenceOnlyListing::Active()) return fs::exists(DevNode, ec);
    return Has8250Uart(DevNode);
  }
  return true;
}

}  // namespace

std::vector<std::string> LinuxPortList(const std::string& SysClassTty, const std::string& DevRoot) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(SysClassTty, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsSerialPort(it->path(), fs::path(DevRoot) / name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SystemPortList() { return LinuxPortList(); }

const std::vector<std::string>& SearchSkippedPorts() {
  static const std::vector<std::string> kSkipped{"/dev/ttyS0", "/dev/ttyS1"};
  return kSkipped;
}

bool IsLegacyUart(const std::string& Path) { return Path.rfind("/dev/ttyS", 0) == 0; }

}  // namespace qev
