#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "cli/platform.h"
#include "link/com_port.h"

namespace qev::cli {

namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

}  // namespace

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return gInterrupted.load(); }

void WithoutInterruptOnNewThreads(const std::function<void()>& Start) {
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  Start();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool PortPathExists(const std::string& Path) {
  struct stat info {};
  return stat(Path.c_str(), &info) == 0;
}

TPortProblem ProbePort(const std::string& Path, std::string& Detail) {
  TComPort port;
  errno = 0;
  if (port.Open(38400, Path)) return TPortProblem::kNone;
  const int error = errno;
  Detail = error != 0 ? std::strerror(error) : "the line settings were refused";
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return TPortProblem::kMissing;
    case EACCES:
    case EPERM:
      return TPortProblem::kPermission;
    case EBUSY:
    case EWOULDBLOCK:
      return TPortProblem::kBusy;
    default:
      return TPortProblem::kOther;
  }
}

}  // namespace qev::cli
