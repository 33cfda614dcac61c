// Prints the version resource of a Windows program as the system reads it:
//   win_file_version FILE.exe
// One line "fixed FILE_VERSION PRODUCT_VERSION", then "NAME TEXT" for each text of the first
// translation that is present. Exit status 1 when the file has no version resource.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Dotted(DWORD High, DWORD Low) {
  return std::to_string(HIWORD(High)) + "." + std::to_string(LOWORD(High)) + "." +
         std::to_string(HIWORD(Low)) + "." + std::to_string(LOWORD(Low));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: win_file_version FILE\n");
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, info.data())) {
    std::printf("no version resource\n");
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len)) return 1;
  std::printf("fixed %s %s\n", Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
              Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
  WORD* translation = nullptr;
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &len) ||
      len < 2 * sizeof(WORD))
    return 0;
  char block[64];
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation[0],
                translation[1]);
  for (const char* name : {"ProductName", "ProductVersion", "FileVersion", "FileDescription"}) {
    wchar_t* text = nullptr;
    const std::wstring key = std::wstring(block, block + std::strlen(block)) +
                             std::wstring(name, name + std::strlen(name));
    if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &len) ||
        text == nullptr)
      continue;
    char utf8[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
    std::printf("%s %s\n", name, utf8);
  }
  return 0;
}
