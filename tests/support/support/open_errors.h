#pragma once

#include <string>

#include "link/open_failure.h"

namespace qev::support {

// An open of /dev/ttyACM0 at 38400 baud that failed as Kind with the system's error SystemError
// and, where permission was refused, the node's owner, group and mode.
inline TOpenError FailedOpen(TOpenFailure Kind, int SystemError, const std::string& Owner = "",
                             const std::string& Group = "", unsigned Mode = 0) {
  TOpenError error;
  error.Kind = Kind;
  error.Port = "/dev/ttyACM0";
  error.BaudRate = 38400;
  error.SystemError = SystemError;
  error.Owner = Owner;
  error.Group = Group;
  error.NodeMode = Mode;
  return error;
}

}  // namespace qev::support
