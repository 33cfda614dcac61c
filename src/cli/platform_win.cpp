#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/platform.h"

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

}  // namespace qev::cli
