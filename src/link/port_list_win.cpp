#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/port_list.h"

namespace qev {

const std::string PortPathPrefix = "\\\\.\\";

namespace {

// Registry text up to its first NUL; the stored data need not carry a terminator.
std::string RegistryText(const std::vector<char>& Data, DWORD Size) {
  std::string text(Data.data(), Size);
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::vector<std::string> SystemPortList() {
  std::vector<std::string> names;
  // Query rights only: the device map belongs to the system, and a missing key stays missing.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return names;

  DWORD maxNameLen = 0;
  DWORD maxDataLen = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxNameLen,
                   &maxDataLen, nullptr, nullptr);
  std::vector<char> name(maxNameLen + 1);
  std::vector<char> data(maxDataLen + 1);
  for (DWORD index = 0;;) {
    DWORD nameLen = static_cast<DWORD>(name.size());
    DWORD dataLen = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LONG status = RegEnumValueA(key, index, name.data(), &nameLen, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &dataLen);
    if (status == ERROR_MORE_DATA) {
      // A value grew since the key was measured: retry it with room enough.
      name.resize(name.size() * 2 + 256);
      data.resize(std::max<std::size_t>(data.size() * 2, dataLen + 1));
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    // Port names are text; a value of another type names no port.
    if (type == REG_SZ || type == REG_EXPAND_SZ) names.push_back(RegistryText(data, dataLen));
    ++index;
  }
  RegCloseKey(key);
  return names;
}

const std::vector<std::string>& SearchSkippedPorts() {
  static const std::vector<std::string> skipped{PortPathPrefix + "COM1", PortPathPrefix + "COM2"};
  return skipped;
}

bool IsLegacyUart(const std::string& Path) {
  static_cast<void>(Path);
  return false;
}

}  // namespace qev
