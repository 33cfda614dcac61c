// Compiled, not run, by request-rules-probe.sh: a request type that leaves out one of its rules
// must not make a request set.
#include "control/mailbox.h"

struct TProbeRequest {
#ifndef PROBE_WITHOUT_TO_DEVICE
  static constexpr bool kToDevice = true;
#endif
#ifndef PROBE_WITHOUT_FREES_FIRST
  static constexpr bool kFreesMailboxFirst = false;
#endif
};

qev::TRequestOf<qev::TRefreshRequest, TProbeRequest> Probe;
