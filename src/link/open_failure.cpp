#include "link/open_failure.h"

#include "link/port_list.h"

namespace qev {

namespace {

// Windows users know their ports as COM3, not as the device path \\.\COM3 that is opened.
std::string ShownPort(const std::string& Port) {
#ifdef _WIN32
  if (Port.rfind(PortPathPrefix, 0) == 0) return Port.substr(PortPathPrefix.size());
#endif
  return Port;
}

}  // namespace

bool GroupGivesAccess(const TOpenError& Error) {
  constexpr unsigned kGroupReadWrite = 0060;
  return (Error.NodeMode & kGroupReadWrite) == kGroupReadWrite && !Error.Group.empty() &&
         Error.Group != "root" && Error.Group != "0";
}

std::string OpenFailureText(const TOpenError& Error) {
  const std::string port = ShownPort(Error.Port);
  switch (Error.Kind) {
    case TOpenFailure::None:
      return {};
    case TOpenFailure::NotFound:
      return "порт " + port + " не найден";
    case TOpenFailure::NoPermission:
      if (GroupGivesAccess(Error)) return "нет доступа к " + port + " (группа " + Error.Group + ")";
      if (Error.Owner.empty()) return "нет доступа к " + port;
      return "нет доступа к " + port + ": устройство открывает только его владелец (" +
             Error.Owner + "); доступ пользователям даёт правило udev с " + kUdevAccessRule +
             " или " + kUdevSeatRule;
    case TOpenFailure::Busy:
      if (Error.Holder.empty()) return "порт занят другой программой";
      return "порт занят программой " + Error.Holder +
             (Error.HolderPid > 0 ? " (PID " + std::to_string(Error.HolderPid) + ")" : "");
    case TOpenFailure::NotASerialPort:
      return port + " не является последовательным портом";
    case TOpenFailure::SettingsRefused:
      return "порт " + port + " не принял настройки " + std::to_string(Error.BaudRate) +
             " бод, 8N1";
    case TOpenFailure::Other:
      break;
  }
  return "не удалось открыть " + port + " (код ошибки " + std::to_string(Error.SystemError) + ")";
}

}  // namespace qev
