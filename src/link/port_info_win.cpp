#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The GUIDs and property keys are defined here: initguid.h comes before the headers that
// declare them.
#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link/port_info.h"
#include "link/port_list.h"

namespace qev {

namespace {

// "VID_1209" and the like: the number after the tag, in hex, or -1.
long HexAfter(const std::string& Id, const std::string& Tag, std::size_t Digits) {
  const std::size_t at = Id.find(Tag);
  if (at == std::string::npos || Id.size() < at + Tag.size() + Digits) return -1;
  const std::string digits = Id.substr(at + Tag.size(), Digits);
  char* end = nullptr;
  const long value = std::strtol(digits.c_str(), &end, 16);
  return *end == '\0' ? value : -1;
}

std::string Upper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}

std::string Utf8(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), size,
                        nullptr, nullptr);
  // Device strings end up in tooltips and on consoles: no control characters.
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

// Text up to the first NUL of what the system gave, which need not carry a terminator.
std::wstring UpToNul(const std::vector<wchar_t>& Data, std::size_t Chars) {
  std::wstring text(Data.data(), Chars < Data.size() ? Chars : Data.size());
  return text.substr(0, text.find(L'\0'));
}

std::wstring RegistryProperty(HDEVINFO Set, SP_DEVINFO_DATA& Device, DWORD Property) {
  DWORD type = 0;
  DWORD size = 0;
  SetupDiGetDeviceRegistryPropertyW(Set, &Device, Property, &type, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
  if (!SetupDiGetDeviceRegistryPropertyW(Set, &Device, Property, &type,
                                         reinterpret_cast<BYTE*>(data.data()), size, nullptr))
    return {};
  // Of a list of ids (REG_MULTI_SZ) the first, the most specific one.
  return UpToNul(data, size / sizeof(wchar_t));
}

std::wstring DeviceProperty(HDEVINFO Set, SP_DEVINFO_DATA& Device, const DEVPROPKEY& Key) {
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  SetupDiGetDevicePropertyW(Set, &Device, &Key, &type, nullptr, 0, &size, 0);
  if (size == 0) return {};
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
  if (!SetupDiGetDevicePropertyW(Set, &Device, &Key, &type, reinterpret_cast<BYTE*>(data.data()),
                                 size, nullptr, 0) ||
      type != DEVPROP_TYPE_STRING)
    return {};
  return UpToNul(data, size / sizeof(wchar_t));
}

std::wstring InstanceId(DEVINST Instance) {
  std::vector<wchar_t> id(MAX_DEVICE_ID_LEN + 1);
  if (CM_Get_Device_IDW(Instance, id.data(), MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return UpToNul(id, id.size());
}

// The name of the port that a device's own key gives ("PortName"), as the device map has it.
std::wstring PortNameOf(HDEVINFO Set, SP_DEVINFO_DATA& Device) {
  HKEY key = SetupDiOpenDevRegKey(Set, &Device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  std::vector<wchar_t> data(256);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
  const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  return UpToNul(data, size / sizeof(wchar_t));
}

// A USB device itself, not one function of it ("USB\VID_1209&PID_0001&MI_02\...") and not a
// port of a vendor's bus driver below it ("FTDIBUS\VID_0403+PID_6001+A9K3L2PQA\0000").
bool IsUsbDeviceId(const std::string& Id) {
  return Id.rfind("USB\\", 0) == 0 && ParseUsbDeviceId(Id).Interface < 0;
}

void Describe(HDEVINFO Set, SP_DEVINFO_DATA& Device, TPortInfo& Info) {
  Info.FriendlyName = Utf8(RegistryProperty(Set, Device, SPDRP_FRIENDLYNAME));
  // What the device itself calls its product, where the USB stack kept it.
  Info.Product = Utf8(DeviceProperty(Set, Device, DEVPKEY_Device_BusReportedDeviceDesc));
  // Up from the port to the USB device, which has the ids and the serial number; the interface
  // number is the first one met on the way.
  DEVINST instance = Device.DevInst;
  std::string id = Utf8(InstanceId(instance));
  for (int depth = 0; depth < 4 && !id.empty() && !IsUsbDeviceId(id); ++depth) {
    if (Info.Interface < 0) Info.Interface = ParseUsbDeviceId(id).Interface;
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS || parent == 0) break;
    instance = parent;
    id = Utf8(InstanceId(instance));
  }
  TUsbIdParts ids = ParseUsbDeviceId(id);
  if (IsUsbDeviceId(id)) Info.SerialNumber = UsbInstanceSerial(id);
  if (!ids.HasUsbIds) ids = ParseUsbDeviceId(Utf8(RegistryProperty(Set, Device, SPDRP_HARDWAREID)));
  Info.HasUsbIds = ids.HasUsbIds;
  Info.VendorId = ids.VendorId;
  Info.ProductId = ids.ProductId;
  if (Info.Interface < 0) Info.Interface = ids.Interface;
}

// True when a present device of the class has the port; Info then holds what it tells.
bool DescribeFromClass(const GUID& DeviceClass, TPortInfo& Info) {
  HDEVINFO set = SetupDiGetClassDevsW(&DeviceClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  bool found = false;
  for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    if (Utf8(PortNameOf(set, device)) != Info.Name) continue;
    Describe(set, device, Info);
    found = true;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

}  // namespace

TUsbIdParts ParseUsbDeviceId(const std::string& Id) {
  TUsbIdParts parts;
  const std::string upper = Upper(Id);
  const long vendor = HexAfter(upper, "VID_", 4);
  const long product = HexAfter(upper, "PID_", 4);
  if (vendor < 0 || product < 0) return parts;
  parts.HasUsbIds = true;
  parts.VendorId = static_cast<std::uint16_t>(vendor);
  parts.ProductId = static_cast<std::uint16_t>(product);
  const long function = HexAfter(upper, "MI_", 2);
  if (function >= 0) parts.Interface = static_cast<int>(function);
  return parts;
}

std::string UsbInstanceSerial(const std::string& InstanceId) {
  const std::size_t last = InstanceId.rfind('\\');
  if (last == std::string::npos || InstanceId.find('\\') == last) return {};
  const std::string tail = InstanceId.substr(last + 1);
  if (tail.find('&') != std::string::npos) return {};
  return tail;
}

TPortInfo SystemPortInfo(const std::string& Name) {
  TPortInfo info;
  info.Name = Name.rfind(PortPathPrefix, 0) == 0 ? Name.substr(PortPathPrefix.size()) : Name;
  if (info.Name.empty()) return info;
  // Serial ports sit in the Ports class, USB modems (CDC devices among them) in the Modem class.
  for (const GUID* deviceClass : {&GUID_DEVCLASS_PORTS, &GUID_DEVCLASS_MODEM}) {
    if (DescribeFromClass(*deviceClass, info)) break;
  }
  return info;
}

}  // namespace qev
