#include "control/exchange.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "protocol/frame.h"

namespace qev {

namespace {

// Judges the pieces of one read in turn, counting those that answer the request asked; true at
// the first the judge accepts. A read's frames are all judged, since a stale frame (a repeated
// reply, one that came after its exchange ended) can arrive in the same read as the reply asked
// for.
bool JudgePieces(TFrameSplitter& Frames, TReply Asked, const TExchange::TJudge& Judge,
                 std::int32_t& Replies) {
  while (const auto reply = Frames.NextPiece()) {
    const bool answers = RepliesToRequest(Asked, *reply);
    if (answers && !reply->empty() && (*reply)[0] == Asked[0]) ++Replies;
    if (answers && Judge(*reply)) return true;
  }
  return false;
}

}  // namespace

TExchange::TExchange(TByteLink& Link, TClock& Clock, TWakeup& Stop, std::function<bool()> Gone)
    : FLink(Link), FClock(Clock), FStop(Stop), FGone(std::move(Gone)) {}

// Run keeps one transaction's attempts in one loop, so that every way an attempt ends (stopped,
// gone, written short, answered, out of time) reads in one place.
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
    TFrameSplitter frames;
    for (std::int32_t read = 0; read < Shape.Reads; ++read) {
      const std::span<std::uint8_t> room = frames.Room();
      const std::int32_t got = FLink.ReadFrame(room.data(), static_cast<std::int32_t>(room.size()));
      frames.Received(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (JudgePieces(frames, asked, Judge, ended.Replies)) {
        ++FAccepted;
        return true;
      }
      if (FGone() || FStop.Stopped()) return false;
      if (FClock.Pause(FStop, kReadPauseMs)) return false;
    }
    WaitMs(kAttemptWaitMs);
  }
  return false;
}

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
