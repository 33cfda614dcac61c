#include <cstdio>

#include "link/port_info.h"

namespace qev {

std::string PortDescriptionText(const TPortInfo& Info) {
  std::string text;
  const auto add = [&text](const std::string& Part) {
    if (Part.empty()) return;
    if (!text.empty()) text += ", ";
    text += Part;
  };
  // The device's own product name says more than the system's name for the port ("USB Serial
  // Device (COM3)"), which says more than the maker alone.
  if (!Info.Product.empty()) {
    add(Info.Product);
  } else {
    add(!Info.FriendlyName.empty() ? Info.FriendlyName : Info.Manufacturer);
  }
  if (Info.HasUsbIds) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", Info.VendorId, Info.ProductId);
    add(ids);
  }
  if (!Info.SerialNumber.empty()) add("serial " + Info.SerialNumber);
  // Interface 0 is the only one of most devices; a higher number tells the ports of a
  // composite device apart.
  if (Info.Interface > 0) add("interface " + std::to_string(Info.Interface));
  return text;
}

}  // namespace qev
