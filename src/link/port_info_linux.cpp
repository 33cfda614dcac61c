#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "link/port_info.h"
#include "link/port_list.h"

namespace qev {

namespace fs = std::filesystem;

namespace {

// USB strings end up in tooltips and on terminals; control characters in them are shown as '?'
// so that a device cannot move the cursor or rewrite the screen.
std::string Printable(std::string Text) {
  for (char& c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return Text;
}

// The first line of a sysfs attribute without its line end, or empty when there is none.
std::string Attribute(const fs::path& Dir, const char* Name) {
  std::ifstream in(Dir / Name);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return Printable(line);
}

bool HexAttribute(const fs::path& Dir, const char* Name, long Max, long& Value) {
  const std::string text = Attribute(Dir, Name);
  if (text.empty()) return false;
  char* end = nullptr;
  Value = std::strtol(text.c_str(), &end, 16);
  return *end == '\0' && Value >= 0 && Value <= Max;
}

// The name in the port list of a bare name, a port path or any link to a port.
std::string BareName(const std::string& Name) {
  if (Name.find('/') == std::string::npos) return Name;
  std::error_code ec;
  const fs::path resolved = fs::canonical(Name, ec);
  return (ec ? fs::path(Name) : resolved).filename().string();
}

// Walks up from the tty's device: a USB serial port sits on an interface (which has its number),
// and the interface on the USB device (which has the ids and strings).
void ReadUsbDevice(const fs::path& TtyDevice, TPortInfo& Info) {
  std::error_code ec;
  fs::path dir = fs::canonical(TtyDevice, ec);
  if (ec) return;
  for (; dir.has_relative_path(); dir = dir.parent_path()) {
    long number = 0;
    if (Info.Interface < 0 && HexAttribute(dir, "bInterfaceNumber", 0xff, number)) {
      Info.Interface = static_cast<int>(number);
    }
    long vendor = 0;
    long product = 0;
    if (!HexAttribute(dir, "idVendor", 0xffff, vendor) ||
        !HexAttribute(dir, "idProduct", 0xffff, product))
      continue;
    Info.HasUsbIds = true;
    Info.VendorId = static_cast<std::uint16_t>(vendor);
    Info.ProductId = static_cast<std::uint16_t>(product);
    Info.Manufacturer = Attribute(dir, "manufacturer");
    Info.Product = Attribute(dir, "product");
    Info.SerialNumber = Attribute(dir, "serial");
    Info.UsbPath = Printable(dir.filename().string());
    return;
  }
}

// The first link, in name order, of the by-id folder whose target is the port's node.
std::string ByIdLink(const fs::path& ById, const std::string& Name) {
  std::vector<std::string> links;
  std::error_code ec;
  fs::directory_iterator it(ById, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (!ec && target.filename() == Name) links.push_back(it->path().string());
  }
  if (links.empty()) return {};
  return *std::min_element(links.begin(), links.end());
}

}  // namespace

TPortInfo LinuxPortInfo(const std::string& Name, const std::string& SysClassTty,
                        const std::string& ById) {
  TPortInfo info;
  info.Name = BareName(Name);
  if (info.Name.empty()) return info;
  ReadUsbDevice(fs::path(SysClassTty) / info.Name / "device", info);
  info.ById = ByIdLink(ById, info.Name);
  return info;
}

TPortInfo SystemPortInfo(const std::string& Name) { return LinuxPortInfo(Name); }

}  // namespace qev
