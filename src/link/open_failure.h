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

// True when joining the node's group gives access: the group may read and write the node and is
// not root (joining root would give away the machine, and is never the way to a serial port).
bool GroupGivesAccess(const TOpenError& Error);

// The standard way to give users a serial device that only its owner may open: a udev rule.
inline constexpr const char* kUdevAccessRule = "GROUP=\"dialout\", MODE=\"0660\"";
inline constexpr const char* kUdevSeatRule = "TAG+=\"uaccess\"";

// The reason in Russian, to follow "Произошла ошибка при подключении к устройству: ", e.g.
// "нет доступа к /dev/ttyACM0 (группа dialout)"; empty for TOpenFailure::None. Every Russian
// text of an open failure is here.
std::string OpenFailureText(const TOpenError& Error);

}  // namespace qev
