#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "link/clock.h"
#include "protocol/packets.h"

namespace qev {

// The byte stream that requests are written to and replies read from: the controller's serial
// port, or a scripted stand-in in tests. Results as TComPort gives them.
class TByteLink {
 public:
  virtual ~TByteLink() = default;
  virtual std::int32_t Write(const void* Buffer, std::int32_t Count) = 0;
  virtual std::int32_t Read(void* Buffer, std::int32_t Count) = 0;
  // As Read, returning as soon as a whole frame (its start byte, then its end byte) is in.
  virtual std::int32_t ReadFrame(void* Buffer, std::int32_t Count) = 0;
  // Drops what has arrived and not been read.
  virtual void DiscardInput() = 0;
};

// How often one transaction tries and listens.
struct TExchangeShape {
  std::int32_t Attempts = 3;
  std::int32_t Reads = 5;
  bool TestTerminated = true;  // false for the ping, which always makes its one attempt
};

// The shapes of the device's transactions: the ping, the reads, the clock's setting (which the
// device answers as fast as a read), the other writes, and the television status, which the
// television may take long to report.
inline constexpr TExchangeShape kPingShape{1, 5, false};
inline constexpr TExchangeShape kReadShape{3, 5, true};
inline constexpr TExchangeShape kSetClockShape{3, 5, true};
inline constexpr TExchangeShape kWriteShape{3, 10, true};
inline constexpr TExchangeShape kTvStateShape{3, 20, true};

// The request/reply exchange that every device transaction runs, with its retries, its 150 ms
// pauses between reads and its 500 ms wait after each failed attempt. Once Stop is stopped,
// the exchange ends after the read in progress, and its pauses and waits end at once.
//
// Input that waits in the port when a request is about to be written answers no request of
// this one (a reply that came after its attempt gave up, a repeated reply, stray bytes), so it
// is dropped before every write; a reply that names another request's subject (a schedule
// reply for another day) is not handed to the judge either. Input that comes after the write
// can still hold a stale frame before the reply, so every whole frame of a read is judged.
//
// A reply can also come long after its attempt gave up, during a later exchange, and nothing in
// it tells which request it answers. A late reply to a read tells what the device held when it
// was asked, which is still what it holds unless the tool wrote that setting since. So the
// exchange keeps, for each setting (SubjectOf), when a read of it last went out without all its
// replies coming; a write of the setting within kLateReplyMs of that makes those replies out
// of date, and the next read of the setting first waits until none of them can come any more
// (kLateReplyMs after it was sent), so that what arrived meanwhile is dropped before its write.
// A reply later than kLateReplyMs is not looked for: by then a device that answers nothing
// counts as gone.
class TExchange {
 public:
  static constexpr std::uint32_t kReadPauseMs = 150;
  static constexpr std::uint32_t kAttemptWaitMs = 500;
  static constexpr std::uint32_t kWaitStepMs = 50;
  static constexpr std::uint32_t kLateReplyMs = 10'000;

  // Builds the request payload; called afresh for every attempt.
  using TBuild = std::function<TRequest()>;
  // Judges one decoded reply and, when it is accepted, stores what it carries.
  using TJudge = std::function<bool(TReply)>;

  // Gone tells that the device cannot answer any more: its line failed for good, or it has
  // been silent too long. An exchange then ends at once, even within an attempt.
  TExchange(
      TByteLink& Link, TClock& Clock, TWakeup& Stop,
      std::function<bool()> Gone = [] { return false; });

  // True as soon as a reply is accepted; false when no attempt got one, when the worker was
  // told to stop, or when the device is gone.
  bool Run(const TExchangeShape& Shape, const TBuild& Build, const TJudge& Judge);

  // How many replies have been accepted since construction.
  std::uint64_t Accepted() const { return FAccepted; }
  // How many exchanges have begun since construction, and which attempt of the one running is
  // under way (0 the first; -1 while none runs).
  std::uint64_t Runs() const { return FRuns; }
  std::int32_t Attempt() const { return FAttempt; }

  // Waits Ms milliseconds in 50 ms pauses, ending early once the worker is told to stop. The
  // elapsed time is the unsigned 32-bit tick difference, so the wrap of the tick counter does
  // not shorten or lengthen a wait.
  void WaitMs(std::uint32_t Ms);

  // Milliseconds waited so far for out-of-date replies to pass: the tool's own wait, which is
  // no silence of the device.
  std::uint64_t LateReplyWaitMs() const { return FLateWaitMs; }

 private:
  // What is known of the replies still owed to reads of one setting.
  struct TOwedReads {
    bool Owed = false;           // a read went out without all its replies coming
    std::uint32_t LastSent = 0;  // when the last such read went out
    bool OutOfDate = false;      // the setting was written since
  };
  void NoteEnded(const TRequestSubject& Subject, std::int32_t Sent, std::int32_t Replies,
                 std::uint32_t LastSent);
  void NoteWrite(const TRequestSubject& Subject);
  // Before a read of a setting written since replies to its reads were owed: waits until none
  // of them can come; false when stopped or gone meanwhile.
  bool OutwaitLateReplies(const TRequestSubject& Subject);

  TByteLink& FLink;
  TClock& FClock;
  TWakeup& FStop;
  std::function<bool()> FGone;
  std::uint64_t FAccepted = 0;
  std::uint64_t FRuns = 0;
  std::int32_t FAttempt = -1;
  std::array<TOwedReads, kSubjectCount> FOwed{};
  std::uint64_t FLateWaitMs = 0;
};

}  // namespace qev
