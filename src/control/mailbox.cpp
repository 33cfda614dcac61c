#include "control/mailbox.h"

#include <utility>

namespace qev {

// The worker counts a new connection before it tells that it is connected, so a caller that
// saw the count of a connection that has ended meets either the state or the count.
TTake TMailbox::AdmitDeviceRequest(bool Connected, std::uint32_t Seen,
                                   std::uint32_t Current) const {
  if (!Connected) return tkNotConnected;
  if (Seen != Current) return tkOldConnection;
  if (!Free()) return tkBusy;
  return tkTaken;
}

void TMailbox::Post(TPostedRequest Request) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FRequest = std::move(Request);
    FBusy.store(true, std::memory_order_release);
  }
  FPosted.fetch_add(1, std::memory_order_acq_rel);
  FWakeup.Raise();
}

std::optional<TPostedRequest> TMailbox::Take() {
  std::lock_guard<std::mutex> lock(FLock);
  return std::exchange(FRequest, std::nullopt);
}

}  // namespace qev
