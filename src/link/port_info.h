#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qev {

// What the system knows about one serial port, beside its name in the port list. Every field
// may be empty: a port on the mainboard has no USB ids, and a device need not give its strings.
struct TPortInfo {
  std::string Name;          // the bare name as the port list gives it
  std::string FriendlyName;  // Windows: the device manager's name of the port
  std::string Manufacturer;  // USB manufacturer string
  std::string Product;       // USB product string
  std::string SerialNumber;  // USB serial number string
  bool HasUsbIds = false;    // VendorId and ProductId are known
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  int Interface = -1;  // USB interface number of the port, -1 when unknown
  // Linux: the USB device's place on the buses ("1-1.4": bus 1, hub port 1, its port 4), the
  // same for whatever device is plugged into that socket
  std::string UsbPath;
  std::string ById;  // Linux: the /dev/serial/by-id link that points to the port
};

// Describes the port of a name from the port list or of a port path; read anew at each call.
using TPortDescriber = std::function<TPortInfo(const std::string& Name)>;

// The platform's description: on Linux from sysfs and /dev/serial/by-id, on Windows from the
// device map and SetupAPI.
TPortInfo SystemPortInfo(const std::string& Name);

// One line for people, e.g. "USB RTC controller, 1209:0001, serial A1B2C3"; empty when nothing
// is known beyond the name.
std::string PortDescriptionText(const TPortInfo& Info);

#ifndef _WIN32
// The Linux description over explicit roots, so that tests can point it at a temporary tree.
TPortInfo LinuxPortInfo(const std::string& Name, const std::string& SysClassTty = "/sys/class/tty",
                        const std::string& ById = "/dev/serial/by-id");
#else
// The parts of a Windows device instance or hardware id ("USB\VID_1209&PID_0001&MI_02\...").
struct TUsbIdParts {
  bool HasUsbIds = false;
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
  int Interface = -1;
};
TUsbIdParts ParseUsbDeviceId(const std::string& Id);
// The serial number that a USB device instance id carries as its last part; empty when the
// system made that part up because the device has no serial number (such parts hold '&').
std::string UsbInstanceSerial(const std::string& InstanceId);
#endif

}  // namespace qev
