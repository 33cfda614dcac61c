#include "control/exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "protocol/frame.h"

namespace qev {
namespace {

using test::TFakeClock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using TBytes = std::vector<std::uint8_t>;

// A byte link that answers reads from a script, one scripted chunk per read (a frame read as
// any other), and notes every discard, write and read in the clock's trace so that their order
// with the sleeps can be checked. Waiting holds bytes already in the port: unless they are
// discarded, the next read hands them over in front of its chunk, as a port's read does.
class TScriptedLink final : public TByteLink {
 public:
  explicit TScriptedLink(TFakeClock& Clock) : FClock(Clock) {}

  std::int32_t Write(const void* Buffer, std::int32_t Count) override {
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    Writes.emplace_back(bytes, bytes + Count);
    FClock.Note("write");
    return WriteResult;
  }
  std::int32_t Read(void* Buffer, std::int32_t Count) override {
    FClock.Note("read");
    ++ReadCount;
    if (OnRead) OnRead(ReadCount);
    if (Chunks.empty() && Waiting.empty()) return EmptyReadResult;
    TBytes chunk = Waiting;
    Waiting.clear();
    if (!Chunks.empty()) {
      chunk.insert(chunk.end(), Chunks.front().begin(), Chunks.front().end());
      Chunks.pop_front();
    }
    const auto n = std::min<std::int32_t>(Count, static_cast<std::int32_t>(chunk.size()));
    // An empty chunk has no data pointer, and memcpy must not be handed a null one.
    if (n > 0) std::memcpy(Buffer, chunk.data(), static_cast<std::size_t>(n));
    return n;
  }
  std::int32_t ReadFrame(void* Buffer, std::int32_t Count) override { return Read(Buffer, Count); }
  void DiscardInput() override {
    FClock.Note("discard");
    Waiting.clear();
  }

  TBytes Waiting;
  std::deque<TBytes> Chunks;
  std::int32_t EmptyReadResult = 0;
  std::int32_t WriteResult = 0;
  std::vector<TBytes> Writes;
  int ReadCount = 0;
  std::function<void(int)> OnRead;

 private:
  TFakeClock& FClock;
};

TBytes Frame(const TBytes& Payload) {
  TBytes frame(FrameRoom(Payload.size()));
  frame.resize(EncodeFrame(Payload, frame));
  return frame;
}

TRequest PayloadOf(std::uint8_t Byte) {
  TRequest r;
  r.Bytes[0] = Byte;
  r.Length = 1;
  return r;
}

// The trace of one attempt that gets no accepted reply: what waits in the port dropped, the
// write, N reads each followed by a 150 ms pause, then the 500 ms wait in 50 ms steps (none
// when told to stop).
std::vector<std::string> FailedAttempt(int Reads, bool Waits = true) {
  std::vector<std::string> t{"discard", "write"};
  for (int i = 0; i < Reads; ++i) {
    t.push_back("read");
    t.push_back("sleep 150");
  }
  if (Waits) t.insert(t.end(), 10, "sleep 50");
  return t;
}

struct ControlExchange : ::testing::Test {
  TFakeClock Clock;
  TScriptedLink Link{Clock};
  TWakeup Stop;
  TExchange Exchange{Link, Clock, Stop};
  std::vector<TBytes> Taken;

  bool Run(const TExchangeShape& Shape, std::uint8_t Expected = 0x50) {
    return Exchange.Run(
        Shape, [] { return PayloadOf(0x50); },
        [this, Expected](TReply Reply) {
          Taken.emplace_back(Reply.begin(), Reply.end());
          return !Reply.empty() && Reply[0] == Expected;
        });
  }
};

struct TDeadLinkCase {
  TExchangeShape Shape;
  std::int32_t ReadResult;  // -1 closed port, -2 failed read, 0 nothing arrived
  std::uint64_t TotalMs;
};

void PrintTo(const TDeadLinkCase& Case, std::ostream* Out) {
  *Out << Case.Shape.Attempts << " x " << Case.Shape.Reads << " reads, read result "
       << Case.ReadResult;
}

class ControlDeadLink : public ControlExchange,
                        public ::testing::WithParamInterface<TDeadLinkCase> {};

TEST_P(ControlDeadLink, EveryAttemptReadsPausesAndWaitsThenFails) {
  const TDeadLinkCase& c = GetParam();
  Link.EmptyReadResult = c.ReadResult;
  Link.WriteResult = c.ReadResult;
  EXPECT_FALSE(Run(c.Shape));

  std::vector<std::string> expected;
  for (int a = 0; a < c.Shape.Attempts; ++a) {
    const auto attempt = FailedAttempt(c.Shape.Reads);
    expected.insert(expected.end(), attempt.begin(), attempt.end());
  }
  EXPECT_THAT(Clock.Trace(), ElementsAreArray(expected));
  EXPECT_EQ(Clock.SleptMs(), c.TotalMs);
  EXPECT_EQ(Clock.GetTickCount(), c.TotalMs);
  EXPECT_TRUE(Taken.empty()) << "a failed read is never judged";
}

// Totals A * (N * 150 + 500) ms: the clock read, a write, the television status and the ping.
INSTANTIATE_TEST_SUITE_P(Shapes, ControlDeadLink,
                         ::testing::Values(TDeadLinkCase{{3, 5, true}, -1, 3750},
                                           TDeadLinkCase{{3, 10, true}, -2, 6000},
                                           TDeadLinkCase{{3, 20, true}, 0, 10500},
                                           TDeadLinkCase{{1, 5, false}, -1, 1250}));

TEST_F(ControlExchange, AcceptedOnTheThirdReadAfterTwoPausesWithoutWaiting) {
  Link.Chunks = {{0x01, 0x02, 0x03},             // no frame start: nothing decoded
                 Frame({0x57, 0x01}),            // another kind of reply
                 Frame({0x50, 1, 2, 3, 4, 5})};  // the one asked for
  EXPECT_TRUE(Run({3, 5, true}));
  EXPECT_THAT(Clock.Trace(),
              ElementsAre("discard", "write", "read", "sleep 150", "read", "sleep 150", "read"));
  EXPECT_THAT(Taken, ElementsAre(TBytes{}, TBytes{0x57, 0x01}, TBytes{0x50, 1, 2, 3, 4, 5}));
}

TEST_F(ControlExchange, EachReadIsJudgedAloneAndEachWholeFrameInIt) {
  const TBytes whole = Frame({0x50, 1, 2, 3, 4, 5, 6, 7});
  const TBytes head(whole.begin(), whole.begin() + 4);
  const TBytes tail(whole.begin() + 4, whole.end());
  TBytes twoFrames = Frame({0x57, 0x01});
  const TBytes second = Frame({0x50, 9});
  twoFrames.insert(twoFrames.end(), second.begin(), second.end());
  // A frame, then the head of one cut off at the read's end: the head is not judged.
  TBytes frameAndHead = Frame({0x57, 0x02});
  frameAndHead.insert(frameAndHead.end(), head.begin(), head.end());
  Link.Chunks = {head, tail, twoFrames, frameAndHead};
  EXPECT_FALSE(Run({1, 4, true}, 0x00));
  EXPECT_THAT(Taken, ElementsAre(TBytes{0x50, 1, 2}, TBytes{}, TBytes{0x57, 0x01}, TBytes{0x50, 9},
                                 TBytes{0x57, 0x02}));
}

// A stale frame that arrives after the write, in the same read as the reply asked for: the
// reply is still taken at that read.
TEST_F(ControlExchange, AStaleFrameBeforeTheReplyInOneReadDoesNotCostTheAttempt) {
  TBytes both = Frame({0x52, 0x06, 0x80, 0x00, 0x07, 0x00, 0x00, 0x00});
  const TBytes ping = Frame({0x08});
  both.insert(both.end(), ping.begin(), ping.end());
  Link.Chunks = {both};
  EXPECT_TRUE(Run({1, 5, false}, 0x08));
  EXPECT_THAT(Clock.Trace(), ElementsAre("discard", "write", "read"));
}

// The stale frame ended the read as the reply began: the reply's head goes with its tail in
// the next read, as the read would have joined them without the stale frame before them.
TEST_F(ControlExchange, AReplyBegunAfterAStaleFrameIsTakenWithItsRestFromTheNextRead) {
  TBytes staleAndHead = Frame({0x55});
  const TBytes ping = Frame({0x08});
  staleAndHead.push_back(ping.front());
  Link.Chunks = {staleAndHead, TBytes(ping.begin() + 1, ping.end())};
  EXPECT_TRUE(Run({1, 5, false}, 0x08));
  EXPECT_THAT(Clock.Trace(), ElementsAre("discard", "write", "read", "sleep 150", "read"));
  EXPECT_THAT(Taken, ElementsAre(TBytes{0x55}, TBytes{0x08}));
}

TEST_F(ControlExchange, EveryAttemptBuildsAndWritesItsRequestAfresh) {
  int built = 0;
  const bool ok = Exchange.Run(
      {3, 2, true}, [&built] { return PayloadOf(static_cast<std::uint8_t>(++built)); },
      [](TReply) { return false; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(built, 3);
  EXPECT_THAT(Link.Writes,
              ElementsAre(TBytes{0xFF, 1, 0xFE}, TBytes{0xFF, 2, 0xFE}, TBytes{0xFF, 3, 0xFE}));
}

TEST_F(ControlExchange, ToldToStopBeforeAnAttemptWritesNothing) {
  Stop.Stop();
  EXPECT_FALSE(Run({3, 5, true}));
  EXPECT_TRUE(Link.Writes.empty());
  EXPECT_TRUE(Clock.Trace().empty());
}

TEST_F(ControlExchange, ThePingWritesItsRequestEvenWhenToldToStopAndEndsAfterItsRead) {
  Stop.Stop();
  EXPECT_FALSE(Run({1, 5, false}));
  EXPECT_THAT(Clock.Trace(), ElementsAre("discard", "write", "read"));
}

// Once the worker is told to stop, the exchange in progress ends at once: after the read in
// progress, or within the pause or the wait in progress, and no other attempt starts.
TEST_F(ControlExchange, StopDuringAReadEndsTheAttemptAfterIt) {
  Link.OnRead = [this](int Read) {
    if (Read == 2) Stop.Stop();
  };
  EXPECT_FALSE(Run({3, 5, true}));
  EXPECT_THAT(Clock.Trace(), ElementsAre("discard", "write", "read", "sleep 150", "read"));
}

TEST_F(ControlExchange, StopDuringAPauseOrTheWaitEndsTheExchangeThere) {
  struct TCase {
    int StopAfterSleeps;
    std::vector<std::string> Trace;
  };
  std::vector<std::string> inWait = FailedAttempt(2, false);
  inWait.insert(inWait.end(), 3, "sleep 50");
  for (const TCase& c : {TCase{1, {"discard", "write", "read", "sleep 150"}}, TCase{5, inWait}}) {
    TFakeClock clock;
    TScriptedLink link(clock);
    TWakeup stop;
    int sleeps = 0;
    clock.SetAfterSleep([&] {
      if (++sleeps == c.StopAfterSleeps) stop.Stop();
    });
    TExchange exchange(link, clock, stop);
    EXPECT_FALSE(exchange.Run(
        {3, 2, true}, [] { return PayloadOf(0x50); }, [](TReply) { return false; }));
    EXPECT_THAT(clock.Trace(), ElementsAreArray(c.Trace))
        << "stopped after sleep " << c.StopAfterSleeps;
  }
}

// What waits in the port before a request is written answers no request of this one: a reply
// that came after its own request's attempt gave up, the copy of a repeated reply, two stray
// bytes of a damaged frame. None of them is taken, nor costs the request an attempt.
TEST_F(ControlExchange, WhatWaitsInThePortBeforeTheWriteIsDropped) {
  TBytes damaged = Frame({0x52, 0x02, 0x80, 0x00, 0x07});
  damaged.resize(2);
  for (const TBytes& waiting : {Frame({0x52, 0x01, 0x80, 0x00, 0x08, 0x00, 0x00, 0x00}),
                                Frame({0x52, 0x02, 0x80, 0x00, 0x08, 0x00, 0x00, 0x00}), damaged}) {
    TFakeClock clock;
    TScriptedLink link(clock);
    TWakeup stop;
    TExchange exchange(link, clock, stop);
    link.Waiting = waiting;
    link.Chunks = {Frame({0x52, 0x02, 0x80, 0x00, 0x07, 0x00, 0x00, 0x00})};
    std::vector<TBytes> taken;
    EXPECT_TRUE(exchange.Run(
        {3, 5, true}, [] { return GetOnOffTimeRequest(2); },
        [&taken](TReply Reply) {
          taken.emplace_back(Reply.begin(), Reply.end());
          return !Reply.empty() && Reply[0] == 0x52;
        }));
    EXPECT_THAT(taken, ElementsAre(TBytes{0x52, 0x02, 0x80, 0x00, 0x07, 0x00, 0x00, 0x00}));
    EXPECT_THAT(clock.Trace(), ElementsAre("discard", "write", "read"));
  }
}

// A schedule reply that names another day is another request's answer: not judged, and the
// reads go on for the day's own reply. The device's own number 7 is judged.
TEST_F(ControlExchange, AScheduleReplyForAnotherDayIsNotJudged) {
  Link.Chunks = {Frame({0x52, 0x03, 0x80, 0x00, 0x07, 0x00, 0x00, 0x00}),
                 Frame({0x52, 0x07, 0x80, 0x00, 0x09, 0x00, 0x00, 0x00})};
  const bool ok = Exchange.Run(
      {3, 5, true}, [] { return GetOnOffTimeRequest(2); },
      [this](TReply Reply) {
        Taken.emplace_back(Reply.begin(), Reply.end());
        return true;
      });
  EXPECT_TRUE(ok);
  EXPECT_THAT(Taken, ElementsAre(TBytes{0x52, 0x07, 0x80, 0x00, 0x09, 0x00, 0x00, 0x00}));
}

TEST_F(ControlExchange, AReplyAcceptedWhileStoppingStillCounts) {
  Link.OnRead = [this](int) { Stop.Stop(); };
  Link.Chunks = {Frame({0x50})};
  EXPECT_TRUE(Run({3, 5, true}));
}

TEST(ControlWaitMs, SleepsInFiftyMillisecondStepsAcrossTheTickWrap) {
  struct TCase {
    std::uint32_t StartTick;
    std::uint32_t Ms;
    std::size_t Sleeps;
  };
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  for (const TCase c : {TCase{1000, 500, 10}, TCase{max - 99, 500, 10}, TCase{max, 500, 10},
                        TCase{0, 120, 3}, TCase{0, 0, 0}, TCase{0, 1, 1}}) {
    TFakeClock clock(c.StartTick);
    TScriptedLink link(clock);
    TWakeup stop;
    TExchange exchange(link, clock, stop);
    exchange.WaitMs(c.Ms);
    EXPECT_EQ(clock.Trace(), std::vector<std::string>(c.Sleeps, "sleep 50"))
        << "start " << c.StartTick << ", " << c.Ms << " ms";
  }
}

// A clock that implements what the seam asks of it and nothing else: its waits are the only
// way its time passes.
class TSeamOnlyClock final : public TClock {
 public:
  TCalendarTime Now() override { return {}; }
  std::uint32_t GetTickCount() override { return Tick; }
  bool Await(TWakeup&, std::uint32_t Ms) override {
    Tick += Ms;
    return false;
  }
  bool Pause(TWakeup& Wakeup, std::uint32_t Ms) override {
    Tick += Ms;
    return Wakeup.Stopped();
  }
  std::atomic<std::uint32_t> Tick{0};
};

TEST(ControlWaitMs, AClockOfTheSeamAloneEndsTheWaitInItsOwnTime) {
  TSeamOnlyClock clock;
  TFakeClock traceClock;
  TScriptedLink link(traceClock);
  TWakeup stop;
  TExchange exchange(link, clock, stop);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    exchange.WaitMs(500);
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool ended = done;
  stop.Stop();
  waiter.join();
  EXPECT_TRUE(ended) << "the wait did not end within 5 s of real time";
  EXPECT_EQ(clock.Tick, 500u);
}

TEST(ControlWaitMs, EndsWithinOneStepOnceToldToStop) {
  TFakeClock clock;
  TScriptedLink link(clock);
  TWakeup stop;
  int sleeps = 0;
  clock.SetAfterSleep([&] {
    if (++sleeps == 3) stop.Stop();
  });
  TExchange exchange(link, clock, stop);
  exchange.WaitMs(500);
  EXPECT_EQ(clock.Trace(), std::vector<std::string>(3, "sleep 50"));
}

}  // namespace
}  // namespace qev
