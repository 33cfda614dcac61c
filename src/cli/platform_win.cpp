#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/platform.h"
#include "link/com_port.h"

namespace qev::cli {

namespace {

std::atomic<bool> gInterrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) return FALSE;
  gInterrupted.store(true);
  return TRUE;
}

}  // namespace

void CatchInterrupt() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return gInterrupted.load(); }

// The console's handler runs on a thread of its own, never on the worker.
void WithoutInterruptOnNewThreads(const std::function<void()>& Start) { Start(); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool PortPathExists(const std::string&) { return false; }

TPortProblem ProbePort(const std::string& Path, std::string& Detail) {
  TComPort port;
  SetLastError(0);
  if (port.Open(38400, Path)) return TPortProblem::kNone;
  const DWORD error = GetLastError();
  Detail = "system error " + std::to_string(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return TPortProblem::kMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // Windows refuses a port that another program holds with "access denied".
      return TPortProblem::kBusy;
    default:
      return TPortProblem::kOther;
  }
}

}  // namespace qev::cli
