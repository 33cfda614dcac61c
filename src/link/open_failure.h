#pragma once

#include <string>

namespace qev {

// Why a port did not open.
enum class TOpenFailure {
  None,             // the last open succeeded, or there was none
  NotFound,         // no such port, or its device has gone
  NoPermission,     // the user may not open the device
  Busy,             // another program holds the port
  NotASerialPort,   // the name opens, but what it opens is no serial port
  SettingsRefused,  // the port refused the line settings (baud rate, 8N1)
  Other,            // any other system error; SystemError tells which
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
  std::string Holder;  // Busy: the holding program's name, where the system shows it
  long HolderPid = 0;  // Busy: its process id, 0 when unknown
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
