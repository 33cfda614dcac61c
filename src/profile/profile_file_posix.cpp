/*
 * Loads a whole regular file into memory, up to a size limit, on POSIX systems. The path is
 * resolved once, by the open; the type check, size check and reads all use that descriptor. Failed
 * shapes each refusal, with no bytes in it, so a partly read file is not handed back.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "profile/profile_file.h"

namespace qev::profile {

namespace {

TFileFault KindOf(const struct stat& Info) {
  if (S_ISDIR(Info.st_mode)) return TFileFault::Directory;
  if (S_ISFIFO(Info.st_mode)) return TFileFault::Fifo;
  if (S_ISCHR(Info.st_mode) || S_ISBLK(Info.st_mode)) return TFileFault::Device;
  if (S_ISSOCK(Info.st_mode)) return TFileFault::Socket;
  return TFileFault::NotRegular;
}

TFileRead Failed(TFileFault Fault, int Error = 0) { return {Fault, Error, {}}; }

TFileRead ReadOpened(int Fd, std::size_t Limit) {
  struct stat info {};
  if (fstat(Fd, &info) != 0) return Failed(TFileFault::System, errno);
  if (!S_ISREG(info.st_mode)) return Failed(KindOf(info));
  if (static_cast<std::uint64_t>(info.st_size) > Limit) return Failed(TFileFault::TooLarge);
  TFileRead read;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(Fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return Failed(TFileFault::System, errno);
    if (got == 0) return read;
    // At most one buffer past Limit is held before the check below ends the read.
    read.Bytes.append(buffer, static_cast<std::size_t>(got));
    // A file that grew since fstat.
    if (read.Bytes.size() > Limit) return Failed(TFileFault::TooLarge);
  }
}

}  // namespace

TFileRead ReadProfileFile(const std::filesystem::path& Path, std::size_t Limit) {
  // O_NOCTTY keeps a terminal named by Path from becoming the controlling one, and O_CLOEXEC keeps
  // the descriptor out of programs started meanwhile.
  const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failed(TFileFault::System, errno);
  TFileRead read = ReadOpened(fd, Limit);
  close(fd);
  return read;
}

}  // namespace qev::profile
