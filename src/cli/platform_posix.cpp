#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli/platform.h"
#include "cli/words.h"
#include "profile/profile_file.h"

namespace qev::cli {

namespace {

std::atomic<bool> gInterrupted{false};
// Written by the handler, so that a wait that began just before the signal still wakes.
int gWakeFds[2] = {-1, -1};

extern "C" void OnInterrupt(int) {
  gInterrupted.store(true);
  const int saved = errno;
  const char byte = 1;
  if (gWakeFds[1] >= 0 && write(gWakeFds[1], &byte, 1) < 0) {
    // A full pipe already wakes every wait.
  }
  errno = saved;
}

// The reason of a failed call on a file, in the words of the program's other messages.
std::string Reason(int Error) {
  switch (Error) {
    case ENOENT:
      return "no such file";
    case ENOTDIR:
      return "a part of the path is not a folder";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "is a directory";
    case ENOSPC:
      return "no space left on the device";
    case EROFS:
      return "the file system is read-only";
    case ENXIO:
      return "nothing reads from it";
    case EPIPE:
      return "the reading end was closed";
    default: {
      std::string text = std::strerror(Error);
      if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

// Reads Fd to its end, or until more than Limit bytes came. It waits in poll beside the
// handler's wake-up pipe, so that SIGINT or SIGTERM ends a wait for standard input whenever it
// comes.
TFileResult ReadAll(int Fd, std::size_t Limit) {
  TFileResult result;
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{Fd, POLLIN, 0}, {gWakeFds[0], POLLIN, 0}};
    const int ready = poll(fds, gWakeFds[0] >= 0 ? 2 : 1, -1);
    if (Interrupted()) {
      result.Interrupted = true;
      result.Why = "interrupted";
      return result;
    }
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t got = read(Fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      result.Why = Reason(errno);
      return result;
    }
    if (got == 0) break;
    result.Text.append(buffer, static_cast<std::size_t>(got));
    if (result.Text.size() > Limit) {
      result.Text.clear();
      result.Why = TooLargeText(Limit);
      return result;
    }
  }
  result.Ok = true;
  return result;
}

// Writes the whole of Text to Fd, waiting while a pipe is full, or says why it could not.
TFileResult WriteAll(int Fd, std::string_view Text) {
  TFileResult result;
  std::size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = write(Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR && !Interrupted()) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{Fd, POLLOUT, 0};
      poll(&out, 1, -1);
      continue;
    }
    if (n <= 0) {
      result.Why = n < 0 ? Reason(errno) : "nothing was written";
      return result;
    }
    done += static_cast<std::size_t>(n);
  }
  result.Ok = true;
  return result;
}

}  // namespace

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call of this thread comes back with EINTR, so that the program
  // ends instead of waiting on.
  action.sa_flags = 0;
  if (gWakeFds[0] < 0 && pipe2(gWakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWakeFds[0] = gWakeFds[1] = -1;
  }
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A reader that went away (qevctl status | head -c1) makes the write fail instead of ending
  // the program before it has closed the port.
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit below what a file needs makes that write fail, with the output's exit
  // code, instead of ending the program before it has cleaned up.
  signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return gInterrupted.load(); }

void WithoutInterruptOnNewThreads(const std::function<void()>& Start) {
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  Start();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool PortPathExists(const std::string& Path) {
  struct stat info {};
  return stat(Path.c_str(), &info) == 0;
}

TFileResult ReadInputFile(const std::string& Path, std::size_t Limit) {
  if (Path == "-") return ReadAll(STDIN_FILENO, Limit);
  profile::TFileRead read = profile::ReadProfileFile(Path, Limit);
  TFileResult result;
  result.Ok = read.Fault == profile::TFileFault::None;
  if (result.Ok) {
    result.Text = std::move(read.Bytes);
  } else {
    result.Why = FileFaultText(read.Fault, Reason(read.Error), Limit);
  }
  return result;
}

// A device or a FIFO takes the bytes as they come: there is no old content to keep, and
// nothing may be made beside it.
TFileResult WriteOutputStream(const std::string& Path, const std::string& Text) {
  TFileResult result;
  // Non-blocking for the open only: a FIFO nobody reads from is refused, not waited on.
  const int fd = open(Path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.Why = Reason(errno);
    return result;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  result = WriteAll(fd, Text);
  if (!result.Ok) {
    close(fd);
    return result;
  }
  result.Ok = false;
  if (close(fd) != 0) {
    result.Why = Reason(errno);
    return result;
  }
  result.Ok = true;
  return result;
}

TFileResult WriteOutputFile(const std::string& Path, const std::string& Text) {
  struct stat info {};
  if (stat(Path.c_str(), &info) == 0 &&
      (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    return WriteOutputStream(Path, Text);
  }
  // A file is replaced whole or not at all: a full disk leaves the old one as it was.
  const profile::TFileWrite written = profile::WriteWholeFile(Path, Text);
  TFileResult result;
  result.Ok = written.Fault == profile::TFileFault::None;
  if (!result.Ok) result.Why = FileFaultText(written.Fault, Reason(written.Error), 0);
  return result;
}

std::string ErrorText(int Error) { return Reason(Error); }

TFileResult ReplaceFileWhole(const std::string& Path, const std::string& Text) {
  TFileResult result;
  const std::size_t slash = Path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : Path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
  // A hidden name, which a collector reading only "*.prom" files passes by; O_EXCL, so that
  // nothing planted under that name is written through.
  const std::string temporary = folder + "." + base + "." + std::to_string(getpid()) + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    result.Why = Reason(errno);
    return result;
  }
  result = WriteAll(fd, Text);
  int error = result.Ok ? 0 : -1;
  // The mode whatever the umask: the reader is another user.
  if (error == 0 && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), Path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    if (error > 0) result.Why = Reason(error);
    result.Ok = false;
    return result;
  }
  result.Ok = true;
  return result;
}

TFileResult WriteStandardOutput(std::string_view Text) { return WriteAll(STDOUT_FILENO, Text); }

}  // namespace qev::cli
