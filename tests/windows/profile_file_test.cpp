// The whole-file writer of qevctl's export and health files and of the known-ports cache, on
// Windows: a file that does not exist yet is made, one that does is replaced, and nothing but
// the file is left in its folder. The folder's name has a space, as Program Files has.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "profile/profile_file.h"

namespace qev::profile {
namespace {

namespace fs = std::filesystem;

class TWholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder =
        fs::temp_directory_path() / ("qev whole file " + std::to_string(GetCurrentProcessId()));
    fs::remove_all(Folder);
    ASSERT_TRUE(fs::create_directories(Folder));
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path Folder;
};

TEST_F(TWholeFile, ANewFileIsMadeAndAnOldOneReplaced) {
  const fs::path file = Folder / "qev-COM5.prom";
  for (const std::string text : {"qev_up 1\n", "qev_up 0\nqev_read_error 1\n"}) {
    SCOPED_TRACE(text);
    const TFileWrite written = WriteWholeFile(file, text);
    EXPECT_EQ(written.Fault, TFileFault::None) << written.Error;
    const TFileRead read = ReadProfileFile(file, 1024);
    EXPECT_EQ(read.Fault, TFileFault::None) << read.Error;
    EXPECT_EQ(read.Bytes, text);
    EXPECT_EQ(Names(), std::vector<std::string>{"qev-COM5.prom"});
  }
}

}  // namespace
}  // namespace qev::profile
