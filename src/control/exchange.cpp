#include "control/exchange.h"

#include <utility>

#include "protocol/pkt_container_usb.h"

namespace qev {

TExchange::TExchange(TByteLink& Link, TClock& Clock, TWakeup& Stop, std::function<bool()> Gone)
    : FLink(Link), FClock(Clock), FStop(Stop), FGone(std::move(Gone)) {}

bool TExchange::Run(const TExchangeShape& Shape, const TBuild& Build, const TTake& Take) {
  for (std::int32_t attempt = 0; attempt < Shape.Attempts; ++attempt) {
    if (Shape.TestTerminated && FStop.Stopped()) return false;
    if (FGone()) return false;
    const TPktContainer request = Build();
    const TPktContainerUsb frame(request);
    const TReply asked(request.Buf, static_cast<std::size_t>(request.Len > 0 ? request.Len : 0));
    FLink.DiscardInput();
    // A failed or short write is followed by the reads all the same: a reply may still come.
    FLink.Write(frame.Buf, frame.Len);
    for (std::int32_t read = 0; read < Shape.Reads; ++read) {
      std::uint8_t buffer[kReadSize];
      std::int32_t length = FLink.ReadFrame(buffer, kReadSize);
      if (length > 0) {
        // Each read is judged by itself: a reply cut in two is two pieces, neither accepted.
        TPktContainerUsb::Unpack(buffer, length);
        const TReply reply(buffer, static_cast<std::size_t>(length));
        if (RepliesToRequest(asked, reply) && Take(reply)) {
          ++FAccepted;
          return true;
        }
      }
      if (FGone() || FStop.Stopped()) return false;
      if (FClock.Pause(FStop, kReadPauseMs)) return false;
    }
    WaitMs(kAttemptWaitMs);
  }
  return false;
}

void TExchange::WaitMs(std::uint32_t Ms) {
  const std::uint32_t start = FClock.GetTickCount();
  while (static_cast<std::uint32_t>(FClock.GetTickCount() - start) < Ms && !FStop.Stopped()) {
    FClock.Pause(FStop, kWaitStepMs);
  }
}

}  // namespace qev
