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

// True when Path names something that exists (a device node, a link to one). On Windows, where
// ports are names rather than files, always false: only listed ports are used there.
bool PortPathExists(const std::string& Path);

}  // namespace qev::cli
