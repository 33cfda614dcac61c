#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "control/ledger.h"
#include "link/wakeup.h"

namespace qev {

// The requests the window posts, each with all it needs. The worker takes one whole. Each says
// two things of itself, which the worker follows:
// - kToDevice: it goes to the connected device, so it is dropped when the device went away
//   before the worker took it; a connect or a search makes its own connection.
// - kFreesMailboxFirst: the worker frees the mailbox before its work, so that the window can
//   post the next request while the work runs (the refresh and the writes of settings and the
//   clock); the connection and television requests hold it until they end.
struct TConnectRequest {
  static constexpr bool kToDevice = false;
  static constexpr bool kFreesMailboxFirst = false;
  std::string Port;
};
struct TSearchRequest {
  static constexpr bool kToDevice = false;
  static constexpr bool kFreesMailboxFirst = false;
  std::string First;  // the port to ask first when not connected; empty: the last connection's
};
struct TRefreshRequest {
  static constexpr bool kToDevice = true;
  static constexpr bool kFreesMailboxFirst = true;
};
struct TTimeSyncRequest {
  static constexpr bool kToDevice = true;
  static constexpr bool kFreesMailboxFirst = true;
  TEditId Id = kNoEdit;
};
struct TCecWriteRequest {
  static constexpr bool kToDevice = true;
  static constexpr bool kFreesMailboxFirst = true;
  TCecEdit Edit;
};
// One day, or the seven days of a week.
struct TDaysWriteRequest {
  static constexpr bool kToDevice = true;
  static constexpr bool kFreesMailboxFirst = true;
  std::vector<TDayEdit> Days;
};
struct TTvPowerRequest {
  static constexpr bool kToDevice = true;
  static constexpr bool kFreesMailboxFirst = false;
  TEditId Id = kNoEdit;
  bool On = false;
};
struct TTvStateRequest {
  static constexpr bool kToDevice = true;
  static constexpr bool kFreesMailboxFirst = false;
  TEditId Id = kNoEdit;
};

// A request type that declares both rules; the mailbox takes no other.
template <typename T>
concept CPostedRequest = requires {
  requires std::same_as<decltype(T::kToDevice), const bool>;
  requires std::same_as<decltype(T::kFreesMailboxFirst), const bool>;
};

template <CPostedRequest... TRequests>
using TRequestOf = std::variant<TRequests...>;

using TPostedRequest =
    TRequestOf<TConnectRequest, TSearchRequest, TRefreshRequest, TTimeSyncRequest, TCecWriteRequest,
               TDaysWriteRequest, TTvPowerRequest, TTvStateRequest>;

// The rules of the request Request holds.
inline bool IsDeviceRequest(const TPostedRequest& Request) {
  return std::visit([](const auto& R) { return std::decay_t<decltype(R)>::kToDevice; }, Request);
}
inline bool FreesMailboxFirst(const TPostedRequest& Request) {
  return std::visit([](const auto& R) { return std::decay_t<decltype(R)>::kFreesMailboxFirst; },
                    Request);
}

// The one-slot mailbox between the window's thread and the worker. One thread posts (the
// window's); only it makes the mailbox busy, and only the worker frees it, so that a request
// posted when Free() said so is taken.
class TMailbox {
 public:
  explicit TMailbox(TWakeup& Wakeup) : FWakeup(Wakeup) {}

  // True when no request waits for the worker or is still being run by a request that holds
  // the mailbox.
  bool Free() const { return !FBusy.load(std::memory_order_acquire); }
  // Whether a request to the device, made for the connection Seen (a connection count), may
  // be posted now, Current being the count of the connection that holds: tkTaken, or why not.
  TTake AdmitDeviceRequest(bool Connected, std::uint32_t Seen, std::uint32_t Current) const;

  // Only when Free(). The request is in the slot before the count shows it, so that a pass
  // that sees the count sees the request too (or the mailbox freed, when an earlier pass took
  // it).
  void Post(TPostedRequest Request);
  // How many requests have been posted, and up to which of them the worker has finished.
  std::uint64_t Posted() const { return FPosted.load(std::memory_order_acquire); }
  std::uint64_t Done() const { return FDone.load(std::memory_order_acquire); }

  // On the worker: the posted request, whole, once; the mailbox stays busy until Release.
  std::optional<TPostedRequest> Take();
  void Release() { FBusy.store(false, std::memory_order_release); }
  // The worker's pass that began when Posted() read Posted has ended.
  void Finished(std::uint64_t Posted) { FDone.store(Posted, std::memory_order_release); }

 private:
  TWakeup& FWakeup;
  std::mutex FLock;
  std::optional<TPostedRequest> FRequest;
  std::atomic<bool> FBusy{false};
  std::atomic<std::uint64_t> FPosted{0};
  std::atomic<std::uint64_t> FDone{0};
};

}  // namespace qev
