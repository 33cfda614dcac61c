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
  std::string Text(Data.data(), Size);
  return Text.substr(0, Text.find('\0'));
}

}  // namespace

std::vector<std::string> SystemPortList() {
  std::vector<std::string> Names;
  // Query rights only: the device map belongs to the system, and a missing key stays missing.
  HKEY Key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &Key) != ERROR_SUCCESS)
    return Names;

  DWORD MaxNameLen = 0;
  DWORD MaxDataLen = 0;
  RegQueryInfoKeyA(Key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &MaxNameLen,
                   &MaxDataLen, nullptr, nullptr);
  std::vector<char> Name(MaxNameLen + 1);
  std::vector<char> Data(MaxDataLen + 1);
  for (DWORD Index = 0;;) {
    DWORD NameLen = static_cast<DWORD>(Name.size());
    DWORD DataLen = static_cast<DWORD>(Data.size());
    DWORD Type = REG_NONE;
    const LONG Status = RegEnumValueA(Key, Index, Name.data(), &NameLen, nullptr, &Type,
                                      reinterpret_cast<BYTE*>(Data.data()), &DataLen);
    if (Status == ERROR_MORE_DATA) {
      // A value grew since the key was measured: retry it with room enough.
      Name.resize(Name.size() * 2 + 256);
      Data.resize(std::max<std::size_t>(Data.size() * 2, DataLen + 1));
      continue;
    }
    if (Status != ERROR_SUCCESS) break;
    // Port names are text; a value of another type names no port.
    if (Type == REG_SZ || Type == REG_EXPAND_SZ) Names.push_back(RegistryText(Data, DataLen));
    ++Index;
  }
  RegCloseKey(Key);
  return Names;
}

const std::vector<std::string>& SearchSkippedPorts() {
  static const std::vector<std::string> Skipped{PortPathPrefix + "COM1", PortPathPrefix + "COM2"};
  return Skipped;
}

std::vector<std::string> DesignTimePortPaths() {
  std::vector<std::string> Paths;
  for (int N = 1; N <= 25; ++N) Paths.push_back(PortPathPrefix + "COM" + std::to_string(N));
  return Paths;
}

}  // namespace qev
