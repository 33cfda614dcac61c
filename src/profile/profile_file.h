#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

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

// What writing a file gave: Fault None once it holds the bytes; what the path names instead of
// a regular file, or the system's error (Error, an errno value).
struct TFileWrite {
  TFileFault Fault = TFileFault::None;
  int Error = 0;  // for System
};

// Replaces the regular file Path (made when missing) with Bytes, all or nothing: the bytes go
// to a new file in the same folder, are flushed to the disk, and only then take Path's name,
// with the old file's mode (a new file gets the usual one under the umask). A write that fails
// leaves the old file as it was. A link is followed: the file it leads to is replaced and the link
// stays. Anything else at Path (a folder, a device, a FIFO) is refused with its kind and left
// alone.
TFileWrite WriteWholeFile(const std::filesystem::path& Path, std::string_view Bytes);

}  // namespace qev::profile
