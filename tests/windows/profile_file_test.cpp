// The settings file's writer on Windows: a file is made or replaced whole, through a new file
// beside it that takes the name only once it is whole, and what cannot be written is told.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "profile/profile_file.h"

namespace qev::profile {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t Entries(const fs::path& Folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(Folder)) count += entry.exists() ? 1 : 0;
  return count;
}

TEST(WinProfileFile, AFileIsMadeOrReplacedWholeAndAFailureIsTold) {
  const fs::path folder =
      fs::temp_directory_path() / ("qev-profile-file-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "profile.json";

  TFileWrite written = WriteWholeFile(file, "new\n");
  EXPECT_EQ(written.Fault, TFileFault::None) << written.Error;
  EXPECT_EQ(Contents(file), "new\n");
  written = WriteWholeFile(file, "replaced, and longer\n");
  EXPECT_EQ(written.Fault, TFileFault::None) << written.Error;
  EXPECT_EQ(Contents(file), "replaced, and longer\n");
  EXPECT_EQ(Entries(folder), 1u) << "a new file was left beside the profile";

  written = WriteWholeFile(folder / "no-such-folder" / "profile.json", "x");
  EXPECT_EQ(written.Fault, TFileFault::System);
  EXPECT_EQ(written.Error, ENOENT);
  EXPECT_EQ(WriteWholeFile(folder, "x").Fault, TFileFault::Directory);
  EXPECT_EQ(Contents(file), "replaced, and longer\n");
  EXPECT_EQ(Entries(folder), 1u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qev::profile
