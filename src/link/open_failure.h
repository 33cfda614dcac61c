#pragma once

#include <string>

namespace qev {

// Why a port did not open.
enum class TOpenFailure {
  None,             // the last open succeeded, or there was none
  NotFound,         // no such port, or its device has gone
  NoPermission,     // the user may not open the device
  Busy,             // another program holds the port
  NotASerialPort,   // what the name leads to is no serial port (a file, a FIFO, a device that is
                    // no terminal, the master side of a pseudo-terminal)
  SettingsRefused,  // the port refused the line settings (baud rate, 8N1)
  Other,            // any other system error; SystemError tells which
  OwnTerminal,      // a terminal of the program's own (Own tells which): frames would land on
                    // the user's screen and the line settings would take its echo
  Console,          // the system console or a virtual console
};

// Which of the program's own terminals a port is.
enum class TOwnTerminal {
  None,
  Controlling,  // /dev/tty, or the terminal it stands for
  Input,        // the terminal on standard input
  Output,       // ... standard output
  Error,        // ... standard error
};

// How another program holds a Busy port, as far as the system tells.
enum class THold {
  Unknown,    // the system refused the open as busy and told no more
  Exclusive,  // it set the terminal exclusive
  Locked,     // it holds the lock this tool takes
  LockFile,   // a lock file of the port names it (/run/lock/LCK..name)
  Open,       // it has the port open
};

struct TOpenError {
  TOpenFailure Kind = TOpenFailure::None;
  std::string Port;     // the name the open was given
  int BaudRate = 0;     // the rate it was asked for
  int SystemError = 0;  // errno or GetLastError of the failed call, 0 when none
  // NoPermission on Linux: the device node's owner and group (names, or numbers when the
  // system has no name for them) and its permission bits; empty and 0 when unknown.
  std::string Owner;
  std::string Group;
  unsigned NodeMode = 0;
  std::string Holder;           // Busy: the holding program's name, where the system shows it
  long HolderPid = 0;           // Busy: its process id, 0 when unknown
  THold Hold = THold::Unknown;  // Busy: how it holds the port
  TOwnTerminal Own = TOwnTerminal::None;  // OwnTerminal: which terminal the port is
};

// What gives a user who may not open a device node access to it, decided from the node's
// owner, group and mode. Each front end words it in its own language.
enum class TAccessAdvice {
  None,       // not a permission failure, or the node's owner is unknown: nothing to advise
  JoinGroup,  // the node's group may read and write it and is not root: join that group
  UdevRule,   // only the owner may open it (or only the group root, which nobody should join):
              // a udev rule (kUdevAccessRule or kUdevSeatRule) gives it to users
};

TAccessAdvice AccessAdviceOf(const TOpenError& Error);

// What frees a port that another program holds, decided from the holder's name.
enum class TBusyAdvice {
  None,      // not held, or held by a program the tool knows nothing to say about
  UdevRule,  // the modem manager probes or holds it as a modem: the controller's udev rule
             // (qevctl udev-rule) tells it to leave the device alone
};

TBusyAdvice BusyAdviceOf(const TOpenError& Error);

// The standard way to give users a serial device that only its owner may open: a udev rule.
inline constexpr const char* kUdevAccessRule = "GROUP=\"dialout\", MODE=\"0660\"";
inline constexpr const char* kUdevSeatRule = "TAG+=\"uaccess\"";

}  // namespace qev
