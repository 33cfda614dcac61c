#include "link/wakeup.h"

namespace qev {

void TWakeup::Raise() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FRaised = true;
  }
  FCv.notify_all();
}

void TWakeup::Stop() {
  {
    // Set under the lock, so that a waiter between its test and its wait cannot miss it.
    std::lock_guard<std::mutex> lock(FMutex);
    FStopped.store(true, std::memory_order_release);
  }
  FCv.notify_all();
}

bool TWakeup::Await(TDuration For) {
  std::unique_lock<std::mutex> lock(FMutex);
  const bool woken = FCv.wait_for(lock, For, [this] { return FRaised || Stopped(); });
  FRaised = false;
  return woken;
}

bool TWakeup::Pause(TDuration For) {
  std::unique_lock<std::mutex> lock(FMutex);
  return FCv.wait_for(lock, For, [this] { return Stopped(); });
}

}  // namespace qev
