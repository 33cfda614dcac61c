#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "profile/profile_file.h"

namespace qev::profile {

// Opening a file, a folder or a pipe by its path does not wait on Windows: a pipe without a
// server fails at once, one whose server is busy too. The kind is looked at before opening.
TFileRead ReadProfileFile(const std::filesystem::path& Path, std::size_t Limit) {
  TFileRead read;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(Path, error);
  if (error || !std::filesystem::exists(status)) {
    read.Fault = TFileFault::System;
    read.Error = ENOENT;
  } else if (std::filesystem::is_directory(status)) {
    read.Fault = TFileFault::Directory;
  } else if (!std::filesystem::is_regular_file(status)) {
    read.Fault = TFileFault::NotRegular;
  } else if (std::filesystem::file_size(Path, error) > Limit) {
    read.Fault = TFileFault::TooLarge;
  } else {
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
      read.Fault = TFileFault::System;
      read.Error = EACCES;
      return read;
    }
    read.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      read = {TFileFault::System, EIO, {}};
    } else if (read.Bytes.size() > Limit) {
      read = {TFileFault::TooLarge, 0, {}};
    }
  }
  return read;
}

}  // namespace qev::profile
