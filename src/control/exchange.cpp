#include "control/exchange.h"

#include <array>
#include <cstring>
#include <utility>

#include "protocol/frame.h"

namespace qev {

namespace {

// One past the end byte of the first frame (a start byte, later an end byte) among the bytes
// From..Count of Bytes, or Count when no frame ends there.
std::int32_t FrameEnd(const std::uint8_t* Bytes, std::int32_t From, std::int32_t Count) {
  bool started = false;
  for (std::int32_t i = From; i < Count; ++i) {
    if (Bytes[i] == PKT_START) {
      started = true;
    } else if (started && Bytes[i] == PKT_END) {
      return i + 1;
    }
  }
  return Count;
}

}  // namespace

TExchange::TExchange(TByteLink& Link, TClock& Clock, TWakeup& Stop, std::function<bool()> Gone)
    : FLink(Link), FClock(Clock), FStop(Stop), FGone(std::move(Gone)) {}

bool TExchange::Run(const TExchangeShape& Shape, const TBuild& Build, const TTake& Take) {
  ++FRuns;
  struct TEnded {
    std::int32_t& Attempt;
    ~TEnded() { Attempt = -1; }
  } ended{FAttempt};
  for (std::int32_t attempt = 0; attempt < Shape.Attempts; ++attempt) {
    FAttempt = attempt;
    if (Shape.TestTerminated && FStop.Stopped()) return false;
    if (FGone()) return false;
    const TRequest request = Build();
    std::array<std::uint8_t, FrameRoom(TRequest::kMaxLength)> wire{};
    const std::size_t wireLength = EncodeFrame(request.Payload(), wire);
    const TReply asked = request.Payload();
    FLink.DiscardInput();
    // A failed or short write is followed by the reads all the same: a reply may still come.
    FLink.Write(wire.data(), static_cast<std::int32_t>(wireLength));
    std::uint8_t buffer[kReadSize];
    std::int32_t carried = 0;
    for (std::int32_t read = 0; read < Shape.Reads; ++read) {
      const std::int32_t got = FLink.ReadFrame(buffer + carried, kReadSize - carried);
      const std::int32_t length = carried + (got > 0 ? got : 0);
      carried = 0;
      // Each read is judged by itself: a reply cut in two is two pieces, neither accepted. A
      // read's frames are judged in turn, since a stale frame (a repeated reply, one that came
      // after its exchange ended) can arrive in the same read as the reply asked for; after the
      // first, only whole frames. A frame begun after a stale one ended the read early: the
      // read would have waited for its rest, so the rest is looked for in the next read.
      for (std::int32_t from = 0; from < length;) {
        const std::int32_t end = FrameEnd(buffer, from, length);
        if (from > 0 && end == length && buffer[end - 1] != PKT_END) {
          if (buffer[from] == PKT_START) {
            carried = length - from;
            std::memmove(buffer, buffer + from, static_cast<std::size_t>(carried));
          }
          break;
        }
        std::uint8_t frame[kReadSize];
        const auto size = static_cast<std::size_t>(end - from);
        std::memcpy(frame, buffer + from, size);
        from = end;
        const TReply reply(frame, DecodeFrame({frame, size}));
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
