#include "control/exchange.h"

#include <algorithm>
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

// Run keeps one transaction's attempts in one loop, so that every way an attempt ends (stopped,
// gone, written short, answered, out of time) reads in one place; over the complexity threshold.
// NOLINTBEGIN(readability-function-cognitive-complexity)

bool TExchange::Run(const TExchangeShape& Shape, const TBuild& Build, const TJudge& Judge) {
  ++FRuns;
  // How many attempts went out and how many replies to them came, for the replies still owed.
  struct TEnded {
    TExchange& Exchange;
    TRequestSubject Subject;
    std::int32_t Sent = 0;
    std::int32_t Replies = 0;
    std::uint32_t LastSent = 0;
    ~TEnded() {
      Exchange.FAttempt = -1;
      Exchange.NoteEnded(Subject, Sent, Replies, LastSent);
    }
  } ended{*this, {}};
  for (std::int32_t attempt = 0; attempt < Shape.Attempts; ++attempt) {
    FAttempt = attempt;
    if (Shape.TestTerminated && FStop.Stopped()) return false;
    if (FGone()) return false;
    const TRequest request = Build();
    std::array<std::uint8_t, FrameRoom(TRequest::kMaxLength)> wire{};
    const std::size_t wireLength = EncodeFrame(request.Payload(), wire);
    const TReply asked = request.Payload();
    if (attempt == 0) {
      ended.Subject = SubjectOf(asked);
      if (!OutwaitLateReplies(ended.Subject)) return false;
    }
    FLink.DiscardInput();
    NoteWrite(ended.Subject);
    ++ended.Sent;
    ended.LastSent = FClock.GetTickCount();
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
        const bool answers = RepliesToRequest(asked, reply);
        if (answers && !reply.empty() && reply[0] == asked[0]) ++ended.Replies;
        if (answers && Judge(reply)) {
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
// NOLINTEND(readability-function-cognitive-complexity)

// A read that did not get a reply for each of its attempts leaves replies that may still come.
void TExchange::NoteEnded(const TRequestSubject& Subject, std::int32_t Sent, std::int32_t Replies,
                          std::uint32_t LastSent) {
  if (Subject.Setting == kNoSubject || Subject.Write || Replies >= Sent) return;
  TOwedReads& owed = FOwed[static_cast<std::size_t>(Subject.Setting)];
  owed.Owed = true;
  owed.LastSent = LastSent;
}

void TExchange::NoteWrite(const TRequestSubject& Subject) {
  if (Subject.Setting == kNoSubject || !Subject.Write) return;
  TOwedReads& owed = FOwed[static_cast<std::size_t>(Subject.Setting)];
  if (!owed.Owed) return;
  if (static_cast<std::uint32_t>(FClock.GetTickCount() - owed.LastSent) >= kLateReplyMs) {
    owed = TOwedReads{};
    return;
  }
  owed.OutOfDate = true;
}

bool TExchange::OutwaitLateReplies(const TRequestSubject& Subject) {
  if (Subject.Setting == kNoSubject || Subject.Write) return true;
  TOwedReads& owed = FOwed[static_cast<std::size_t>(Subject.Setting)];
  if (!owed.OutOfDate) return true;
  for (;;) {
    if (FStop.Stopped() || FGone()) return false;
    const auto since = static_cast<std::uint32_t>(FClock.GetTickCount() - owed.LastSent);
    if (since >= kLateReplyMs) break;
    const std::uint32_t step = std::min(kWaitStepMs, kLateReplyMs - since);
    FLateWaitMs += step;
    FClock.Pause(FStop, step);
  }
  owed = TOwedReads{};
  return true;
}

void TExchange::WaitMs(std::uint32_t Ms) {
  const std::uint32_t start = FClock.GetTickCount();
  while (static_cast<std::uint32_t>(FClock.GetTickCount() - start) < Ms && !FStop.Stopped()) {
    FClock.Pause(FStop, kWaitStepMs);
  }
}

}  // namespace qev
