#pragma once

#include <functional>
#include <string>

namespace qev::cli {

// Ctrl-C (and, on POSIX, SIGTERM) sets a flag instead of ending the program, so that the
// exchange in progress can finish and the port is released.
void CatchInterrupt();
bool Interrupted();

// Runs Start with Ctrl-C held back, so that the threads it starts never take the signal and no
// system call of theirs is cut short by it; the calling thread takes it again afterwards.
void WithoutInterruptOnNewThreads(const std::function<void()>& Start);

bool StderrIsTerminal();

// Why a port cannot be opened, as far as the system says; see PortProblem.
enum class TPortProblem { kNone, kMissing, kPermission, kBusy, kOther };

// True when Path names something that exists (a device node, a link to one). On Windows, where
// ports are names rather than files, always false: only listed ports are used there.
bool PortPathExists(const std::string& Path);

// Opens Path the way the controller does and closes it again: kNone when that worked, else
// what the system gave as the reason, with its own text in Detail.
TPortProblem ProbePort(const std::string& Path, std::string& Detail);

}  // namespace qev::cli
