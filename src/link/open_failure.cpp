#include "link/open_failure.h"

namespace qev {

TAccessAdvice AccessAdviceOf(const TOpenError& Error) {
  if (Error.Kind != TOpenFailure::NoPermission) return TAccessAdvice::None;
  // Joining root would give away the machine, and is never the way to a serial port.
  constexpr unsigned kGroupReadWrite = 0060;
  const bool groupGivesAccess = (Error.NodeMode & kGroupReadWrite) == kGroupReadWrite &&
                                !Error.Group.empty() && Error.Group != "root" && Error.Group != "0";
  if (groupGivesAccess) return TAccessAdvice::JoinGroup;
  if (Error.Owner.empty()) return TAccessAdvice::None;
  return TAccessAdvice::UdevRule;
}

TBusyAdvice BusyAdviceOf(const TOpenError& Error) {
  // The modem manager's process is named so by its unit and its binary alike; /proc shows the
  // name cut to 15 characters, which leaves this one whole.
  if (Error.Kind == TOpenFailure::Busy && Error.Holder == "ModemManager") {
    return TBusyAdvice::UdevRule;
  }
  return TBusyAdvice::None;
}

}  // namespace qev
