#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qev::cli {

// Ctrl-C (and, on POSIX, SIGTERM and SIGHUP) sets a flag instead of ending the program, so that
// the exchange in progress can finish and the port is released; on POSIX a write to a reader
// that has gone fails instead of raising SIGPIPE. A blocking system call of the
// program's own thread is cut short by the signal, so that the flag is looked at soon.
void CatchInterrupt();
bool Interrupted();

// Runs Start with Ctrl-C held back, so that the threads it starts never take the signal and no
// system call of theirs is cut short by it; the calling thread takes it again afterwards.
void WithoutInterruptOnNewThreads(const std::function<void()>& Start);

bool StderrIsTerminal();

// True when Path names something that exists (a device node, a link to one). On Windows, where
// ports are names rather than files, always false: only listed ports are used there.
bool PortPathExists(const std::string& Path);

// What reading or writing a file of the user's gave: the text read, or why it failed ("no
// such file", "is a directory", "larger than 1 MiB", ...). Interrupted when Ctrl-C cut a wait
// for standard input short.
struct TFileResult {
  bool Ok = false;
  bool Interrupted = false;
  std::string Text;
  std::string Why;
};

// The whole of a regular file, or of standard input for "-", when it holds at most Limit
// bytes. Anything else (a folder, a FIFO, a device) is refused without waiting on it.
TFileResult ReadInputFile(const std::string& Path, std::size_t Limit);
// Writes Text into the file Path, made or emptied first.
TFileResult WriteOutputFile(const std::string& Path, const std::string& Text);
// The words for a system error (an errno value) after "cannot be written: " and the like:
// "no space left on the device", "permission denied", ...
std::string ErrorText(int Error);
// Replaces the file Path whole with Text, readable by every user (mode 0644), as a collector
// that reads the folder at any moment expects: the text goes to a new file in the same folder,
// which then takes Path's name; a failed write leaves the old file as it was.
TFileResult ReplaceFileWhole(const std::string& Path, const std::string& Text);
// Writes Text to standard output whole, or says why it could not (a full disk, a closed pipe).
TFileResult WriteStandardOutput(std::string_view Text);

}  // namespace qev::cli
