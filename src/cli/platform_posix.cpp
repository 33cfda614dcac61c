#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "cli/platform.h"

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

}  // namespace qev::cli
