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
  std::string Group;    // NoPermission on Linux: the group that owns the device node
  std::string Holder;   // Busy: the holding program's name, where the system shows it
  long HolderPid = 0;   // Busy: its process id, 0 when unknown
};

// The reason in Russian, to follow "Произошла ошибка при подключении к устройству: ", e.g.
// "нет доступа к /dev/ttyACM0 (группа dialout)"; empty for TOpenFailure::None.
std::string OpenFailureText(const TOpenError& Error);

}  // namespace qev
