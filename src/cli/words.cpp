#include "cli/words.h"

#include <cstdio>

#include "protocol/qcr_packets.h"

namespace qev::cli {

std::string PlayerKey(std::uint8_t PlayerOn) {
  return PlayerOn == 1 ? "on" : PlayerOn == 0 ? "off" : "unknown";
}

std::string WorkModeKey(std::uint8_t WorkMode) {
  return WorkMode == 0 ? "autonomous" : WorkMode == 1 ? "command" : "unknown";
}

std::string TvPowerKey(std::int32_t State) {
  switch (State) {
    case tvOn:
      return "on";
    case tvOff:
      return "off";
    case tvSwitchingOn:
      return "switching-on";
    case tvSwitchingOff:
      return "switching-off";
    case tvNoAnswer:
      return "no-answer";
    default:
      return "unknown";
  }
}

std::string OpenFailureKey(TOpenFailure Kind) {
  switch (Kind) {
    case TOpenFailure::NotFound:
      return "not_found";
    case TOpenFailure::NoPermission:
      return "no_permission";
    case TOpenFailure::Busy:
      return "busy";
    case TOpenFailure::NotASerialPort:
      return "not_a_serial_port";
    case TOpenFailure::SettingsRefused:
      return "settings_refused";
    case TOpenFailure::None:
    case TOpenFailure::Other:
      break;
  }
  return "open_failed";
}

std::string TvPowerText(std::int32_t State) {
  switch (State) {
    case tvOn:
      return "on";
    case tvOff:
      return "off";
    case tvSwitchingOn:
      return "switching on";
    case tvSwitchingOff:
      return "switching off";
    case tvNoAnswer:
      return "unknown (the television did not answer the controller)";
    default:
      return "unknown";
  }
}

std::string OpenFailureText(const TOpenError& Error, const std::string& Port, bool Exists) {
  const std::string& port = Port;
  switch (Error.Kind) {
    case TOpenFailure::NotFound:
      if (Exists) {
        return "port " + port + " exists, but no device is behind it (system error " +
               std::to_string(Error.SystemError) + ")";
      }
      return "port " + port + " does not exist";
    case TOpenFailure::NoPermission:
      switch (AccessAdviceOf(Error)) {
        case TAccessAdvice::JoinGroup:
          return "port " + port +
                 " cannot be opened: permission denied (the device belongs to the group " +
                 Error.Group + "); add yourself to it (sudo usermod -aG " + Error.Group +
                 " \"$USER\") and log in again";
        case TAccessAdvice::UdevRule: {
          char mode[8];
          std::snprintf(mode, sizeof mode, "%04o", Error.NodeMode);
          return "port " + port + " cannot be opened: permission denied (mode " + mode + ", " +
                 Error.Owner + ":" + Error.Group + ": only its owner " + Error.Owner +
                 " may open it); give users access the standard way, with a udev rule that sets " +
                 kUdevAccessRule + " or " + kUdevSeatRule + " for the device (see the README)";
        }
        case TAccessAdvice::None:
          break;
      }
      return "port " + port + " cannot be opened: permission denied";
    case TOpenFailure::Busy:
      if (Error.Holder.empty()) return "port " + port + " is held by another program";
      return "port " + port + " is held by another program (" + Error.Holder +
             (Error.HolderPid > 0 ? ", PID " + std::to_string(Error.HolderPid) : "") + ")";
    case TOpenFailure::NotASerialPort:
      return port + " is not a serial port";
    case TOpenFailure::SettingsRefused:
      return "port " + port + " refused the line settings (" + std::to_string(Error.BaudRate) +
             " baud, 8N1)";
    default:
      return "port " + port + " cannot be opened (system error " +
             std::to_string(Error.SystemError) + ")";
  }
}

std::string TooLargeText(std::size_t Limit) {
  return "larger than " + std::to_string(Limit / (1024 * 1024)) + " MiB";
}

std::string FileFaultText(profile::TFileFault Fault, const std::string& SystemReason,
                          std::size_t Limit) {
  using profile::TFileFault;
  switch (Fault) {
    case TFileFault::None:
      return {};
    case TFileFault::System:
      return SystemReason;
    case TFileFault::Directory:
      return "is a directory";
    case TFileFault::Fifo:
      return "is a FIFO, not a file";
    case TFileFault::Device:
      return "is a device, not a file";
    case TFileFault::Socket:
      return "is a socket, not a file";
    case TFileFault::NotRegular:
      return "is not a regular file";
    case TFileFault::TooLarge:
      return TooLargeText(Limit);
  }
  return "is not a regular file";
}

}  // namespace qev::cli
