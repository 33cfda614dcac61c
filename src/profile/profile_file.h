#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qev::profile {

// Why a profile file was not read: what the path names instead of a regular file, a file
// larger than the limit, or the system's error (Error, an errno value) on opening or reading.
enum class TFileFault { None, System, Directory, Fifo, Device, Socket, NotRegular, TooLarge };

struct TFileRead {
  TFileFault Fault = TFileFault::None;
  int Error = 0;  // for System
  std::string Bytes;
};

// The whole of the regular file Path when it holds at most Limit bytes. The file is opened
// without waiting and then looked at through what was opened, so that nothing swapped in
// between (a FIFO without a writer, a device) is waited on or read.
TFileRead ReadProfileFile(const std::filesystem::path& Path, std::size_t Limit);

}  // namespace qev::profile
