/*
 * Gives the program its Windows console and file handling behind the functions of platform.h.
 * Console events set one atomic flag that the rest of the program polls through Interrupted. File
 * and stream calls report through TFileResult, with the reason in words when they fail. Files are
 * written through WriteWholeFile, and ReplaceFileWhole adds a move from a temporary name on top of
 * it.
 */
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "cli/platform.h"
#include "cli/words.h"
#include "profile/profile_file.h"

namespace qev::cli {

namespace {

std::atomic<bool> gInterrupted{false};

// TRUE marks the event as handled, so the process goes on and can end in its own time. For
// closing, logoff and shutdown FALSE passes the event to the next handler, by default the one that
// ends the process.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) return FALSE;
  gInterrupted.store(true);
  return TRUE;
}

TFileResult ReadStream(std::istream& In, std::size_t Limit) {
  TFileResult result;
  char buffer[65536];
  // The last, short block makes read fail although bytes arrived, so gcount is asked too. Input of
  // 70000 bytes comes as 65536 and then 4464; the next read brings none and ends the loop.
  while (In.read(buffer, sizeof buffer) || In.gcount() > 0) {
    result.Text.append(buffer, static_cast<std::size_t>(In.gcount()));
    if (result.Text.size() > Limit) {
      // Input over the limit is dropped whole, so that no caller takes a truncated text for the
      // real one.
      result.Text.clear();
      result.Why = TooLargeText(Limit);
      return result;
    }
  }
  // The end of input also leaves the stream failed; only bad tells a real read error from it.
  if (In.bad()) {
    result.Why = "cannot be read";
    return result;
  }
  result.Ok = true;
  return result;
}

}  // namespace

void CatchInterrupt() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return gInterrupted.load(); }

// The console's handler runs on a thread of its own, never on the worker.
void WithoutInterruptOnNewThreads(const std::function<void()>& Start) { Start(); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool PortPathExists(const std::string&) { return false; }

TFileResult ReadInputFile(const std::string& Path, std::size_t Limit) {
  if (Path == "-") return ReadStream(std::cin, Limit);
  profile::TFileRead read = profile::ReadProfileFile(Path, Limit);
  TFileResult result;
  result.Ok = read.Fault == profile::TFileFault::None;
  if (result.Ok) {
    result.Text = std::move(read.Bytes);
  } else {
    result.Why = FileFaultText(read.Fault,
                               read.Error == ENOENT   ? "no such file"
                               : read.Error == EACCES ? "permission denied"
                                                      : "the read failed",
                               Limit);
  }
  return result;
}

std::string ErrorText(int Error) {
  switch (Error) {
    case ENOENT:
      // For a write a missing file is no obstacle, so ENOENT means the folder; ReadInputFile has
      // its own words for the same code.
      return "no such folder";
    case EACCES:
      return "permission denied";
    case ENOSPC:
      return "no space left on the device";
    default:
      return "the write failed";
  }
}

TFileResult WriteOutputFile(const std::string& Path, const std::string& Text) {
  // A file is replaced whole or not at all: a full disk leaves the old one as it was.
  const profile::TFileWrite written = profile::WriteWholeFile(Path, Text);
  TFileResult result;
  result.Ok = written.Fault == profile::TFileFault::None;
  if (!result.Ok) {
    result.Why = FileFaultText(written.Fault, ErrorText(written.Error), 0);
  }
  return result;
}

TFileResult ReplaceFileWhole(const std::string& Path, const std::string& Text) {
  // The process id keeps two runs that write the same Path from sharing a temporary file, and the
  // same folder keeps the move a plain rename.
  const std::string temporary = Path + "." + std::to_string(GetCurrentProcessId()) + ".new";
  TFileResult result = WriteOutputFile(temporary, Text);
  if (!result.Ok) return result;
  if (MoveFileExA(temporary.c_str(), Path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    DeleteFileA(temporary.c_str());
    // The result still says Ok from the write of the temporary file.
    result.Ok = false;
    result.Why = "cannot take the name (permission denied, or the file is in use)";
  }
  return result;
}

TFileResult WriteStandardOutput(std::string_view Text) {
  TFileResult result;
  // Cleared first, so that an error left by an earlier call is not given as the reason.
  errno = 0;
  const std::size_t written = std::fwrite(Text.data(), 1, Text.size(), stdout);
  // The text may still sit in the stream's buffer after fwrite; a full disk can show only at the
  // flush.
  if (written != Text.size() || std::fflush(stdout) != 0) {
    result.Why = errno == ENOSPC ? "no space left on the device"
                 : errno != 0    ? std::string("the write failed: ") + std::strerror(errno)
                                 : "the write failed";
    return result;
  }
  result.Ok = true;
  return result;
}

}  // namespace qev::cli
