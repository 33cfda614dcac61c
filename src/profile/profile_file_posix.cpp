#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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

// Writes Bytes whole to Fd and flushes them to the disk; the errno of the first failure, or 0.
int WriteAndFlush(int Fd, std::string_view Bytes) {
  std::size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = ::write(Fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return fsync(Fd) == 0 ? 0 : errno;
}

// A name of its own beside Target for the new file, made with O_EXCL so that nothing already
// there (another writer's file, a link planted there) is written through. An existing file's
// successor is made private and gets the old mode once it is whole; a new file is made with
// the umask's mode.
int MakeSibling(const std::string& Target, bool Replacing, std::string& Name) {
  const std::size_t slash = Target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : Target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? Target : Target.substr(slash + 1);
  for (int attempt = 0;; ++attempt) {
    Name = folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) +
           ".new";
    const int fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        Replacing ? 0600 : 0666);
    if (fd >= 0 || errno != EEXIST || attempt == 99) return fd;
  }
}

// The file that a link at Path leads to, or Path itself; empty when that cannot be told.
std::string Resolved(const std::filesystem::path& Path, bool Exists) {
  if (Exists) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(Path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
  }
  // A link that leads nowhere yet: the file is made where it leads, as opening it would.
  std::error_code error;
  if (!std::filesystem::is_symlink(Path, error)) return Path.string();
  const std::filesystem::path to = std::filesystem::read_symlink(Path, error);
  if (error) return {};
  return (to.is_absolute() ? to : Path.parent_path() / to).string();
}

// The new name of a file lasts a crash only once its folder is on the disk too.
void FlushFolder(const std::string& File) {
  const std::size_t slash = File.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : File.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(fsync(fd));
  close(fd);
}

}  // namespace

TFileWrite WriteWholeFile(const std::filesystem::path& Path, std::string_view Bytes) {
  struct stat old {};
  const bool replacing = stat(Path.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) return {KindOf(old), 0};
  if (!replacing && errno != ENOENT) return {TFileFault::System, errno};
  const std::string target = Resolved(Path, replacing);
  if (target.empty()) return {TFileFault::System, errno != 0 ? errno : ENOENT};
  std::string sibling;
  const int fd = MakeSibling(target, replacing, sibling);
  if (fd < 0) return {TFileFault::System, errno};
  int error = WriteAndFlush(fd, Bytes);
  if (error == 0 && replacing) {
    // The owner and group may stay only where the system lets this user give them; the mode
    // always does.
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      static_cast<void>(fchown(fd, old.st_uid, old.st_gid));
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(sibling.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(sibling.c_str());
    return {TFileFault::System, error};
  }
  FlushFolder(target);
  return {};
}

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
