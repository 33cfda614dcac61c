// The window program's resources, compiled by the resource compiler into this test program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qev {
namespace {

// The tests read the version block and the manifest out of the running executable itself, so they
// check what was really linked in. OwnVersionInfo returns a copy of the version block, or an empty
// vector on failure, and VerQueryValueA hands out pointers into that copy, which must therefore
// outlive them. The language and manifest tests go to the resource functions directly, with a null
// module standing for this program.
std::vector<char> OwnVersionInfo() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data())) info.clear();
  return info;
}

TEST(WindowResources, VersionIsZeroOneZeroZero) {
  std::vector<char> info = OwnVersionInfo();
  ASSERT_FALSE(info.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major number and the low word the minor, so 1.2 would read 0x00010002.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(WindowResources, RussianWithCodePage1251AndEmptyDescriptions) {
  std::vector<char> info = OwnVersionInfo();
  ASSERT_FALSE(info.empty());
  WORD* translation = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, 2 * sizeof(WORD));  // exactly one language
  EXPECT_EQ(translation[0], 0x0419);
  EXPECT_EQ(translation[1], 1251);

  for (const char* name :
       {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
        "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"}) {
    SCOPED_TRACE(name);
    // The block is named after the language and code page checked above, in hexadecimal: 0x0419,
    // then 1251 as 04E3.
    const std::string key = std::string("\\StringFileInfo\\041904E3\\") + name;
    char* text = nullptr;
    UINT chars = 0;
    // The query fails for an absent string, so each one must be present and empty.
    ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &chars));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
  }
}

// Out carries the address of the caller's vector. Returning TRUE continues the enumeration, so a
// second language would be collected and fail the comparison.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD Language, LONG_PTR Out) {
  reinterpret_cast<std::vector<WORD>*>(Out)->push_back(Language);
  return TRUE;
}

TEST(WindowResources, VersionResourceIsInRussian) {
  std::vector<WORD> languages;
  // The result needs no check: if the resource is absent the vector stays empty and differs from
  // the expected single entry.
  EnumResourceLanguagesA(nullptr, MAKEINTRESOURCEA(16) /* RT_VERSION */, MAKEINTRESOURCEA(1),
                         CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
  EXPECT_EQ(languages, std::vector<WORD>{MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)});
}

TEST(WindowResources, ManifestAsksForCommonControlsSixAsInvoker) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* manifest */);
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  // Resource data carries no promised terminating NUL, so the length comes from SizeofResource.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(nullptr, found));
  const std::size_t controls = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(controls, std::string::npos);
  // Cuts the text down to the rest of this one element, so that a version attribute elsewhere in
  // the manifest cannot satisfy the checks.
  const std::size_t identityEnd = manifest.find("/>", controls);
  const std::string identity = manifest.substr(controls, identityEnd - controls);
  EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << identity;
  EXPECT_NE(manifest.find("<dependentAssembly>"), std::string::npos);
  EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
}

}  // namespace
}  // namespace qev
