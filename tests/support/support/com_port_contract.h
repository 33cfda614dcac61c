#pragma once

// What TComPort promises on every platform, as one typed suite. A platform's test program
// includes this header once and runs the suite over its own line:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Pty, ComPortContract, TPtyLine);
//
// A line is the far end of a serial line whose near end the port opens. It provides:
//   std::string PortName() const             the name TComPort::Open is given
//   void Send(const TBytes&)                 the far end writes
//   TBytes Receive(std::size_t Want, int QuietMs)
//                                            what the far end receives until Want bytes have
//                                            come or the line is quiet
//   void AwaitStale()                        waits until kStale, sent while the port was
//                                            closed, waits at the port's end
//   bool Hold(), void Release()              flow control holds the port's output (false:
//                                            the platform gives the test no way to)
//   bool ExclusiveOpen() const               whether a second open of an open port is refused
//   static constexpr double kLateFactor      how much later than a pseudo-terminal's the line's
//                                            reads may end (a bridged line adds latency)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/com_port.h"

namespace qev::support {

using TBytes = std::vector<std::uint8_t>;

// Sent while the port is closed: a line-mode terminal would take the XOFF as "stop output".
inline const TBytes kStale = {'o', 'l', 'd', 0x13, '\n'};

inline double MsBetween(std::chrono::steady_clock::time_point From,
                        std::chrono::steady_clock::time_point To) {
  return std::chrono::duration<double, std::milli>(To - From).count();
}

inline double MsSince(std::chrono::steady_clock::time_point From) {
  return MsBetween(From, std::chrono::steady_clock::now());
}

// The bound of a read that nothing ends sooner: 5 ms a byte asked for, and 100 ms.
constexpr double TotalBoundMs(std::int32_t Count) { return 5.0 * Count + 100; }

inline void Pause(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

template <typename TLine>
class ComPortContract : public ::testing::Test {
 protected:
  void OpenPort() { ASSERT_TRUE(Port.Open(38400, Line.PortName())) << Line.PortName(); }

  // What the port reads in at most MaxReads reads, until Count bytes are there.
  TBytes ReadUpTo(std::size_t Count, int MaxReads = 20) {
    TBytes got;
    for (int reads = 0; reads < MaxReads && got.size() < Count; ++reads) {
      std::uint8_t chunk[128];
      const std::int32_t n = Port.Read(chunk, sizeof chunk);
      EXPECT_GE(n, 0);
      if (n < 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  // Every byte that arrives at the port until a read of it finds the line quiet.
  TBytes DrainPort() {
    TBytes got;
    std::uint8_t chunk[16];
    for (std::int32_t n; (n = Port.Read(chunk, sizeof chunk)) > 0;) {
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }

  static double Late(double Ms) { return Ms * TLine::kLateFactor; }

  TLine Line;
  TComPort Port;  // after the line: closed before the far end goes
};

TYPED_TEST_SUITE_P(ComPortContract);

// CR, LF, XON, XOFF, NUL and 0xFF included: the line must be fully transparent, and received
// bytes are not echoed back to the device.
TYPED_TEST_P(ComPortContract, EveryByteValuePassesUnchangedBothWays) {
  this->OpenPort();
  TBytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  std::thread writer([&] { EXPECT_EQ(this->Port.Write(all.data(), 256), 256); });
  const TBytes out = this->Line.Receive(257, 300);
  writer.join();
  EXPECT_EQ(out, all) << "output was rewritten or echoed";

  this->Line.Send(all);
  EXPECT_EQ(this->ReadUpTo(256), all);
  EXPECT_TRUE(this->Line.Receive(1, 100).empty()) << "received bytes were echoed";
}

TYPED_TEST_P(ComPortContract, AReadOfNothingGivesZeroAfterTheTotalBound) {
  this->OpenPort();
  std::uint8_t buf[128]{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(this->Port.Read(buf, 128), 0);
  const double ms = MsSince(start);
  EXPECT_GE(ms, TotalBoundMs(128) - 1);
  EXPECT_LT(ms, this->Late(1100));
}

// A read ends 50 ms after the last byte: a reply's pieces within that gap come as one, a pause
// well beyond it ends the read with the first piece.
TYPED_TEST_P(ComPortContract, AReadEndsFiftyMillisecondsAfterTheLastByte) {
  this->OpenPort();
  struct TCase {
    const char* Name;
    int PauseMs;  // between the halves; -1: the whole in one write
    std::int32_t FirstRead;
  };
  const TCase cases[] = {
      {"in one write", -1, 10},
      {"halves 30 ms apart", 30, 10},
      {"halves 250 ms apart", 250, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::chrono::steady_clock::time_point lastWrite;
    std::thread device([&] {
      Pause(100);
      if (c.PauseMs < 0) {
        this->Line.Send({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
      } else {
        this->Line.Send({'0', '1', '2', '3', '4'});
        Pause(c.PauseMs);
        this->Line.Send({'5', '6', '7', '8', '9'});
      }
      lastWrite = std::chrono::steady_clock::now();
    });
    char buf[128]{};
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t first = this->Port.Read(buf, 128);
    const auto end = std::chrono::steady_clock::now();
    std::int32_t total = first;
    if (first == c.FirstRead && first < 10) total += this->Port.Read(buf + first, 128 - first);
    device.join();
    EXPECT_EQ(first, c.FirstRead);
    ASSERT_EQ(total, 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    if (c.FirstRead == 10) {
      const double afterLast = MsBetween(lastWrite, end);
      EXPECT_GE(afterLast, 45.0) << "the gap counts from the last byte, not the first";
      EXPECT_LT(afterLast, this->Late(300));
      EXPECT_LT(MsBetween(start, end), TotalBoundMs(128) - 1) << "ended by the gap";
    }
  }
}

// A byte every 10 ms never leaves a 50 ms gap, even on a busy machine, and brings about 60 bytes
// in the 600 ms that a read of 100 may last: only the total bound can end it.
TYPED_TEST_P(ComPortContract, TheTotalBoundCutsOffATrickle) {
  this->OpenPort();
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop) {
      this->Line.Send({0x55});
      Pause(10);
    }
  });
  std::uint8_t buf[100]{};
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t n = this->Port.Read(buf, 100);
  const double ms = MsSince(start);
  stop = true;
  device.join();
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 100);
  EXPECT_GE(ms, TotalBoundMs(100) - 5);
  EXPECT_LT(ms, this->Late(900));
}

// A frame read ends with the frame however its pieces come, and what follows stays in the port.
// Behind the frame a second frame goes out again and again, a byte every 5 ms, until the read
// has returned: the line never falls quiet for 50 ms, so a read that waited for the gap would
// run on to its count (128 bytes in 740 ms) and a frame read that ends short of it ended at the
// frame. What came in the same chunk as the end byte is handed over with it.
TYPED_TEST_P(ComPortContract, AFrameReadEndsWithTheFrameAndLeavesWhatFollowsInThePort) {
  this->OpenPort();
  struct TCase {
    const char* Name;
    std::vector<TBytes> Pieces;  // sent 10 ms apart, well within the 50 ms gap
    TBytes Frame;                // what the read ends with, before any of the second frame
  };
  const TCase cases[] = {
      {"split over three writes", {{0xFF, 0x50}, {1, 2}, {3, 0xFE}}, {0xFF, 0x50, 1, 2, 3, 0xFE}},
      // 0xFD 0xFB is an escaped 0xFE: the data byte is no end byte, the next one is.
      {"end byte after an escape",
       {{0xFF, 0x50, 0xFD, 0xFB}, {0xFE}},
       {0xFF, 0x50, 0xFD, 0xFB, 0xFE}},
      {"end byte after another escaped byte",
       {{0xFF, 0x50, 0xFD, 0x01}, {0xFE}},
       {0xFF, 0x50, 0xFD, 0x01, 0xFE}},
      {"escape and escaped byte in two writes",
       {{0xFF, 0x50, 0xFD}, {0xFB, 0xFE}},
       {0xFF, 0x50, 0xFD, 0xFB, 0xFE}},
      {"an end byte before the start does not end it",
       {{0xFE, 0xFF, 0x50}, {0xFE}},
       {0xFE, 0xFF, 0x50, 0xFE}},
      {"a whole reply in one write", {{0xFF, 0x50, 1, 0xFE}}, {0xFF, 0x50, 1, 0xFE}},
      {"two frames in one write come as one chunk",
       {{0xFF, 1, 0xFE, 0xFF, 2, 0xFE}},
       {0xFF, 1, 0xFE, 0xFF, 2, 0xFE}},
  };
  const TBytes second = {0xFF, 0x53, 0xFE};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<bool> returned{false};
    TBytes sent;
    std::thread device([&] {
      for (std::size_t i = 0; i < c.Pieces.size(); ++i) {
        if (i > 0) Pause(10);
        this->Line.Send(c.Pieces[i]);
      }
      // Whole second frames, at least one, until the read is over; 2 s is far beyond any
      // read's bounds.
      for (int frames = 0; frames < 130 && (frames == 0 || !returned); ++frames) {
        for (const std::uint8_t byte : second) {
          this->Line.Send({byte});
          sent.push_back(byte);
          Pause(5);
        }
      }
    });
    std::uint8_t buf[128]{};
    const std::int32_t n = this->Port.ReadFrame(buf, 128, 0xFF, 0xFE);
    returned = true;
    device.join();
    ASSERT_GT(n, 0);
    EXPECT_LT(n, 128) << "the read ran on past the frame's end";
    const TBytes first(buf, buf + n);
    ASSERT_GE(first.size(), c.Frame.size());
    EXPECT_EQ(TBytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(c.Frame.size())),
              c.Frame);
    const TBytes along(first.begin() + static_cast<std::ptrdiff_t>(c.Frame.size()), first.end());
    ASSERT_LE(along.size(), sent.size());
    EXPECT_TRUE(std::equal(along.begin(), along.end(), sent.begin()))
        << "only second-frame bytes may follow the frame in the same chunk";

    // The next frame read starts where the first ended and ends at the next end byte.
    const std::int32_t next = this->Port.ReadFrame(buf, 128, 0xFF, 0xFE);
    TBytes rest(buf, buf + std::max(next, 0));
    if (along.empty()) {
      EXPECT_EQ(rest, second);
    } else if (along.back() != 0xFE) {
      // The first read ended inside a second frame, whose rest is still to come. One that
      // ended with whole second frames may be all the device sent: it stops once the read is
      // over.
      ASSERT_FALSE(rest.empty());
      EXPECT_EQ(rest.back(), 0xFE);
    }
    // Nothing was lost between the reads.
    const TBytes more = this->DrainPort();
    rest.insert(rest.end(), more.begin(), more.end());
    rest.insert(rest.begin(), along.begin(), along.end());
    EXPECT_EQ(rest, sent);
  }
}

// Without an end byte a frame read ends as a read does: 50 ms after the last byte, or at the
// total bound when the bytes keep coming or none come at all. Lower bounds only where a loaded
// machine can only make a read later.
TYPED_TEST_P(ComPortContract, AFrameReadWithoutAnEndByteEndsByTheGapOrTheTotalBound) {
  this->OpenPort();
  {
    SCOPED_TRACE("pieces, then quiet: the gap");
    std::chrono::steady_clock::time_point lastWrite;
    std::thread device([&] {
      Pause(50);
      this->Line.Send({0xFF, 0x50});
      Pause(10);
      lastWrite = std::chrono::steady_clock::now();
      this->Line.Send({1, 2});
    });
    std::uint8_t buf[128]{};
    const std::int32_t n = this->Port.ReadFrame(buf, 128, 0xFF, 0xFE);
    const auto end = std::chrono::steady_clock::now();
    device.join();
    EXPECT_EQ(TBytes(buf, buf + std::max(n, 0)), (TBytes{0xFF, 0x50, 1, 2}));
    EXPECT_GE(MsBetween(lastWrite, end), 49.0);
    // A frame sent after the read returned waits in the port for the next one.
    this->Line.Send({0xFF, 0x53, 0xFE});
    const std::int32_t next = this->Port.ReadFrame(buf, 128, 0xFF, 0xFE);
    EXPECT_EQ(TBytes(buf, buf + std::max(next, 0)), (TBytes{0xFF, 0x53, 0xFE}));
  }
  {
    SCOPED_TRACE("nothing at all: the total bound");
    std::uint8_t buf[16]{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(this->Port.ReadFrame(buf, 16, 0xFF, 0xFE), 0);
    EXPECT_GE(MsSince(start), TotalBoundMs(16) - 1);
  }
  {
    SCOPED_TRACE("a frame that keeps coming without its end: the total bound");
    std::atomic<bool> returned{false};
    std::thread device([&] {
      this->Line.Send({0xFF});
      for (int i = 0; i < 100 && !returned; ++i) {
        this->Line.Send({0x11});
        Pause(20);
      }
    });
    std::uint8_t buf[128]{};
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t n = this->Port.ReadFrame(buf, 128, 0xFF, 0xFE);
    const double took = MsSince(start);
    returned = true;
    device.join();
    EXPECT_GT(n, 1);
    EXPECT_LT(n, 128);
    EXPECT_GE(took, TotalBoundMs(128) - 1);
    this->DrainPort();
  }
}

// A line held by flow control: the write fails once its bound has passed, and the line carries
// again once it is released.
TYPED_TEST_P(ComPortContract, AWriteOnAHeldLineFailsAfterItsBound) {
  this->OpenPort();
  if (!this->Line.Hold()) GTEST_SKIP() << "the platform gives no way to hold the line";
  const TBytes frame(10, 0x11);
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t held = this->Port.Write(frame.data(), 10);
  const double took = MsSince(start);
  this->Line.Release();
  EXPECT_EQ(held, kPortFailed);
  EXPECT_GE(took, TotalBoundMs(10) - 1);

  // What the held write left in the line's queue may arrive now; then the line carries again.
  this->DrainPort();
  this->Line.Receive(SIZE_MAX, 100);
  ASSERT_EQ(this->Port.Write("fresh", 5), 5);
  const TBytes got = this->Line.Receive(5);
  EXPECT_EQ(std::string(got.begin(), got.end()), "fresh");
}

TYPED_TEST_P(ComPortContract, BytesThatArrivedBeforeOpenAreDiscarded) {
  this->Line.Send(kStale);
  this->Line.AwaitStale();
  this->OpenPort();
  std::uint8_t buf[128]{};
  EXPECT_EQ(this->Port.Read(buf, 4), 0);
  this->Line.Send({'n', 'e', 'w'});
  ASSERT_EQ(this->Port.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, buf + 3), "new");
  // An XOFF received before opening does not hold back what the port sends now. Whatever the
  // line did with the old bytes before the port was opened has left by now.
  this->Line.Receive(SIZE_MAX, 50);
  ASSERT_EQ(this->Port.Write("ok", 2), 2);
  const TBytes out = this->Line.Receive(2);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ok");
}

TYPED_TEST_P(ComPortContract, AClosedPortRefusesTransfersAndClosesAnyNumberOfTimes) {
  std::uint8_t buf[4]{1, 2, 3, 4};
  EXPECT_FALSE(this->Port.IsOpen());
  EXPECT_EQ(this->Port.Read(buf, 4), kPortClosed);
  EXPECT_EQ(this->Port.Write(buf, 4), kPortClosed);
  this->Port.Close();
  this->Port.Close();

  this->OpenPort();
  EXPECT_TRUE(this->Port.IsOpen());
  this->Port.Close();
  this->Port.Close();
  EXPECT_FALSE(this->Port.IsOpen());
  EXPECT_EQ(this->Port.Read(buf, 4), kPortClosed);
  EXPECT_EQ(this->Port.Write(buf, 4), kPortClosed);
  EXPECT_TRUE(this->Line.Receive(1, 50).empty());
  EXPECT_TRUE(this->Port.Open(38400, this->Line.PortName())) << "a closed port opens again";
}

TYPED_TEST_P(ComPortContract, AnOpenPortCannotBeOpenedAgain) {
  if (!this->Line.ExclusiveOpen()) GTEST_SKIP() << "the platform does not hold ports exclusively";
  this->OpenPort();
  TComPort second;
  EXPECT_FALSE(second.Open(38400, this->Line.PortName()));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.LastOpenError().Kind, TOpenFailure::Busy);
  this->Port.Close();
  EXPECT_TRUE(second.Open(38400, this->Line.PortName())) << "closing must release the port";
}

REGISTER_TYPED_TEST_SUITE_P(
    ComPortContract, EveryByteValuePassesUnchangedBothWays,
    AReadOfNothingGivesZeroAfterTheTotalBound, AReadEndsFiftyMillisecondsAfterTheLastByte,
    TheTotalBoundCutsOffATrickle, AFrameReadEndsWithTheFrameAndLeavesWhatFollowsInThePort,
    AFrameReadWithoutAnEndByteEndsByTheGapOrTheTotalBound, AWriteOnAHeldLineFailsAfterItsBound,
    BytesThatArrivedBeforeOpenAreDiscarded, AClosedPortRefusesTransfersAndClosesAnyNumberOfTimes,
    AnOpenPortCannotBeOpenedAgain);

}  // namespace qev::support
