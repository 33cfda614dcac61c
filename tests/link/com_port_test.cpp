#include "link/com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qev {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point From, Clock::time_point To = Clock::now()) {
  return std::chrono::duration<double, std::milli>(To - From).count();
}

// A pseudo-terminal pair with the kernel's default (line-mode, echoing) settings: the port has
// to make the slave raw itself. The master is the device's side; its own end passes bytes
// unchanged. The test keeps a handle of the slave open so the pair stays usable while the port
// is closed.
class Pty {
 public:
  Pty() {
    if (openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    std::array<char, 128> name{};
    if (ttyname_r(Slave, name.data(), name.size()) == 0) Path = name.data();
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    CloseMaster();
    if (Slave >= 0) close(Slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void CloseMaster() {
    if (Master >= 0) close(Master);
    Master = -1;
  }

  void Send(const std::vector<std::uint8_t>& Bytes) const {
    std::size_t done = 0;
    while (done < Bytes.size()) {
      const ssize_t n = write(Master, Bytes.data() + done, Bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        pollfd pfd{Master, POLLOUT, 0};
        ASSERT_GT(poll(&pfd, 1, 1000), 0) << "master does not take bytes";
      }
    }
  }

  // Everything the master receives until Want bytes are there or Quiet ms pass without one.
  std::vector<std::uint8_t> Receive(std::size_t Want, int Quiet = 300) const {
    std::vector<std::uint8_t> got;
    std::uint8_t buf[512];
    while (got.size() < Want) {
      pollfd pfd{Master, POLLIN, 0};
      if (poll(&pfd, 1, Quiet) <= 0) break;
      const ssize_t n = read(Master, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  int Master = -1;
  int Slave = -1;
  std::string Path;
};

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return bytes;
}

void Report(const std::string& Key, double Ms) {
  std::cout << "[ measured ] " << Key << ": " << Ms << " ms" << std::endl;
  ::testing::Test::RecordProperty(Key, std::to_string(Ms));
}

TEST(ComPortPty, EveryByteValuePassesUnchangedBothWays) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  const std::vector<std::uint8_t> all = AllByteValues();

  ASSERT_EQ(port.Write(all.data(), 256), 256);
  EXPECT_EQ(pty.Receive(257, 150), all) << "output was rewritten or echoed";

  pty.Send(all);
  std::vector<std::uint8_t> in(256);
  ASSERT_EQ(port.Read(in.data(), 256), 256);
  EXPECT_EQ(in, all);
  // Line mode would also have echoed the received bytes back to the device.
  EXPECT_TRUE(pty.Receive(1, 100).empty());
}

TEST(ComPortPty, ReadReturnsAtOnceWhenCountArrived) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  pty.Send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  std::uint8_t buf[10]{};
  const auto start = Clock::now();
  ASSERT_EQ(port.Read(buf, 10), 10);
  const double ms = MsSince(start);
  Report("count_reached_ms", ms);
  EXPECT_LT(ms, 40.0) << "a complete read must not wait for the gap";
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[9], 10);
}

TEST(ComPortPty, ReadEnds50MsAfterTheLastByte) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  pty.Send({1, 2, 3, 4, 5});
  Clock::time_point secondSent;
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    secondSent = Clock::now();
    pty.Send({6, 7, 8, 9, 10});
  });
  std::uint8_t buf[128]{};
  const auto start = Clock::now();
  const std::int32_t n = port.Read(buf, 128);
  const auto end = Clock::now();
  device.join();
  ASSERT_EQ(n, 10);
  EXPECT_EQ(buf[9], 10);
  const double afterLast = MsSince(secondSent, end);
  Report("ten_bytes_total_ms", MsSince(start, end));
  Report("ten_bytes_after_last_byte_ms", afterLast);
  EXPECT_GE(afterLast, 45.0) << "the gap counts from the last byte, not the first";
  EXPECT_LT(afterLast, 300.0);
}

TEST(ComPortPty, ReadOfNothingReturnsZeroAfterTheTotalTimeout) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  std::uint8_t buf[128]{};
  const auto start = Clock::now();
  EXPECT_EQ(port.Read(buf, 128), 0);
  const double ms = MsSince(start);
  Report("nothing_for_128_ms", ms);
  EXPECT_GE(ms, 735.0);
  EXPECT_LT(ms, 1100.0);
}

TEST(ComPortPty, TotalTimeoutCutsOffATrickle) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  // A byte every 10 ms never leaves a 50 ms gap, even on a busy machine, and brings about 60
  // bytes in the 600 ms that a read of 100 may last: only the total limit can end it.
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop) {
      pty.Send({0x55});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::uint8_t buf[100]{};
  const auto start = Clock::now();
  const std::int32_t n = port.Read(buf, 100);  // 5 * 100 + 100 = 600 ms
  const double ms = MsSince(start);
  stop = true;
  device.join();
  Report("trickle_for_100_ms", ms);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 100);
  EXPECT_GE(ms, 595.0);
  EXPECT_LT(ms, 900.0);
}

TEST(ComPortPty, BytesSentBeforeOpenAreDiscarded) {
  Pty pty;
  // Line mode takes the XOFF in as "stop output" and queues the rest as a line.
  pty.Send({'o', 'l', 'd', 0x13, '\n'});
  // Wait until the old bytes sit in the slave's input queue, so the purge has something to do.
  int queued = 0;
  for (int i = 0; i < 100 && queued < 4; ++i) {
    ioctl(pty.Slave, TIOCINQ, &queued);
    if (queued < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(queued, 4);

  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  std::uint8_t buf[4]{};
  EXPECT_EQ(port.Read(buf, 4), 0);
  pty.Send({'n', 'e', 'w'});
  ASSERT_EQ(port.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, buf + 3), "new");
  // The XOFF received before opening does not hold back what the port sends now. Line mode
  // had also echoed "old\n"; held back by the XOFF, that echo leaves when raw mode starts, and
  // on a pseudo-terminal it already sits on the device's side, out of the port's reach.
  pty.Receive(SIZE_MAX, 50);
  ASSERT_EQ(port.Write("ok", 2), 2);
  const std::vector<std::uint8_t> out = pty.Receive(2);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ok");
}

TEST(ComPortPty, OpenIsExclusive) {
  Pty pty;
  TComPort first;
  ASSERT_TRUE(first.Open(38400, pty.Path));
  TComPort second;
  EXPECT_FALSE(second.Open(38400, pty.Path));
  EXPECT_FALSE(second.IsOpen());

  // Another program that locks the device the same way is kept out as well.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(pty.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Without administrator rights the exclusive flag already refuses the open itself.
    const bool keptOut = fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0;
    _exit(keptOut ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process got the lock";

  first.Close();
  EXPECT_TRUE(second.Open(38400, pty.Path)) << "closing must release the device";
}

TEST(ComPortPty, OpenFailsWhileAnotherProgramHoldsTheLock) {
  Pty pty;
  // One pipe per direction, so that neither side can read back its own message.
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toParent[0]);
    close(toChild[1]);
    const int fd = open(pty.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char state = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'E';
    (void)!write(toParent[1], &state, 1);
    // Hold the lock until the parent has tried, or its end of the pipe is gone.
    pollfd pfd{toChild[0], POLLIN, 0};
    poll(&pfd, 1, 5000);
    _exit(0);
  }
  close(toParent[1]);
  close(toChild[0]);
  char state = 0;
  pollfd pfd{toParent[0], POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  ASSERT_EQ(read(toParent[0], &state, 1), 1);
  ASSERT_EQ(state, 'L');
  TComPort port;
  EXPECT_FALSE(port.Open(38400, pty.Path));
  EXPECT_FALSE(port.IsOpen());
  close(toChild[1]);
  close(toParent[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(port.Open(38400, pty.Path)) << "the lock ends with the other program";
}

TEST(ComPortPty, ClosedPortRefusesTransfersAndClosesAnyNumberOfTimes) {
  Pty pty;
  TComPort port;
  std::uint8_t buf[4]{1, 2, 3, 4};
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Read(buf, 4), -1);
  EXPECT_EQ(port.Write(buf, 4), -1);
  port.Close();
  port.Close();

  ASSERT_TRUE(port.Open(38400, pty.Path));
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Read(buf, 4), -1);
  EXPECT_EQ(port.Write(buf, 4), -1);
  EXPECT_TRUE(pty.Receive(1, 50).empty());
}

TEST(ComPortPty, OpenAgainReleasesThePreviousPort) {
  Pty a;
  Pty b;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, a.Path));
  ASSERT_TRUE(port.Open(38400, b.Path));
  TComPort other;
  EXPECT_TRUE(other.Open(38400, a.Path));
}

// A frame read takes the bytes up to a frame's end, however they are split, and leaves what comes
// after the read for the next one; without an end byte it ends as a plain read does.
TEST(ComPortPty, AFrameReadEndsWithTheFrameAndLeavesLaterBytesInThePort) {
  using TBytes = std::vector<std::uint8_t>;
  struct TCase {
    const char* Name;
    std::vector<TBytes> Pieces;  // sent 10 ms apart, within the 50 ms gap
    TBytes Read;                 // what the frame read gives
  };
  const TCase cases[] = {
      {"split over three writes", {{0xFF, 0x50}, {1, 2}, {3, 0xFE}}, {0xFF, 0x50, 1, 2, 3, 0xFE}},
      {"end byte after an escape",
       {{0xFF, 0x50, 0xFD, 0x01}, {0xFE}},
       {0xFF, 0x50, 0xFD, 0x01, 0xFE}},
      {"an end byte before the start does not end it",
       {{0xFE, 0xFF, 0x50}, {0xFE}},
       {0xFE, 0xFF, 0x50, 0xFE}},
      {"two frames in one write come as one chunk",
       {{0xFF, 1, 0xFE, 0xFF, 2, 0xFE}},
       {0xFF, 1, 0xFE, 0xFF, 2, 0xFE}},
      {"no end byte: the gap ends it", {{0xFF, 0x50}, {1, 2}}, {0xFF, 0x50, 1, 2}},
  };
  for (const TCase& c : cases) {
    Pty pty;
    TComPort port;
    ASSERT_TRUE(port.Open(38400, pty.Path));
    std::thread device([&] {
      for (const TBytes& piece : c.Pieces) {
        pty.Send(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    std::uint8_t buf[128]{};
    const std::int32_t n = port.ReadFrame(buf, 128, 0xFF, 0xFE);
    device.join();
    ASSERT_GE(n, 0) << c.Name;
    EXPECT_EQ(TBytes(buf, buf + n), c.Read) << c.Name;

    // A second frame sent after the read returned waits in the port for the next read.
    pty.Send({0xFF, 0x53, 0xFE});
    const std::int32_t next = port.ReadFrame(buf, 128, 0xFF, 0xFE);
    EXPECT_EQ(TBytes(buf, buf + std::max(next, 0)), (TBytes{0xFF, 0x53, 0xFE})) << c.Name;
  }
}

// Bytes that have arrived and are not read yet are dropped; what arrives afterwards is read.
TEST(ComPortPty, DiscardInputDropsWhatWaitsAndKeepsWhatComesLater) {
  Pty pty;
  TComPort port;
  port.DiscardInput();  // closed: nothing happens
  ASSERT_TRUE(port.Open(38400, pty.Path));
  pty.Send({0xFF, 0x52, 0x01, 0xFE, 0x00, 0x11});
  // The test's own handle of the slave sees the same input queue as the port's.
  int waiting = 0;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while ((ioctl(pty.Slave, FIONREAD, &waiting) != 0 || waiting < 6) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(waiting, 6);
  port.DiscardInput();
  ASSERT_EQ(ioctl(pty.Slave, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  pty.Send({0xFF, 0x52, 0x02, 0xFE});
  std::uint8_t buf[16]{};
  const std::int32_t n = port.ReadFrame(buf, 16, 0xFF, 0xFE);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + std::max(n, 0)),
            (std::vector<std::uint8_t>{0xFF, 0x52, 0x02, 0xFE}));
}

TEST(ComPortPty, AFrameReadOfNothingWaitsOutTheTotalTimeout) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  std::uint8_t buf[16]{};
  const auto start = Clock::now();
  EXPECT_EQ(port.ReadFrame(buf, 16, 0xFF, 0xFE), 0);
  EXPECT_GE(MsSince(start), 5 * 16 + 100 - 1);
}

// A device whose flow control holds the line: the write fails once its bound has passed, and an
// interrupt ends a held write or a read at once, and every later one.
TEST(ComPortPty, AHeldLineFailsTheWriteWithinItsBoundAndAnInterruptEndsItAtOnce) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  ASSERT_EQ(tcflow(pty.Slave, TCOOFF), 0);
  const std::vector<std::uint8_t> frame(10, 0x11);
  const auto start = Clock::now();
  EXPECT_EQ(port.Write(frame.data(), 10), kPortFailed);
  EXPECT_GE(MsSince(start), 5 * 10 + 100 - 1);

  std::atomic<std::int32_t> result{0};
  std::thread writer([&] { result = port.Write(frame.data(), 10); });
  port.Interrupt();
  writer.join();
  EXPECT_TRUE(result == kPortInterrupted || result == kPortFailed) << result;
  std::uint8_t buf[16];
  EXPECT_EQ(port.Read(buf, 16), kPortInterrupted);
  EXPECT_EQ(port.ReadFrame(buf, 16, 0xFF, 0xFE), kPortInterrupted);
  EXPECT_EQ(port.Write(frame.data(), 10), kPortInterrupted);
  tcflow(pty.Slave, TCOON);
}

TEST(ComPortPty, AnInterruptEndsAReadInProgressWithWhatHadArrived) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  std::atomic<std::int32_t> result{0};
  std::uint8_t buf[128]{};
  std::thread reader([&] { result = port.Read(buf, 128); });
  pty.Send({1, 2, 3});
  port.Interrupt();
  reader.join();
  // The bytes may or may not have come before the interrupt; either way the read is over.
  EXPECT_TRUE(result == 3 || result == kPortInterrupted) << result;
}

TEST(ComPortOpen, RefusesWhatIsNotAUsableTerminal) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qev_link_plain_" + std::to_string(getpid()));
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  Pty pty;
  struct Case {
    const char* What;
    std::int32_t Baud;
    std::string Name;
  };
  const Case cases[] = {
      {"missing name", 38400, "/dev/qev-no-such-port"},
      {"empty name", 38400, ""},
      {"regular file", 38400, file.string()},
      {"directory", 38400, "/dev"},
      {"unsupported baud", 12345, pty.Path},
      {"negative baud", -38400, pty.Path},
  };
  for (const Case& c : cases) {
    TComPort port;
    EXPECT_FALSE(port.Open(c.Baud, c.Name)) << c.What;
    EXPECT_FALSE(port.IsOpen()) << c.What;
    std::uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1), -1) << c.What;
  }
  std::filesystem::remove(file);
  // A refused attempt leaves nothing behind that would block the next one.
  TComPort port;
  EXPECT_TRUE(port.Open(38400, pty.Path));
}

TEST(ComPortPty, ReadAfterTheDeviceWentAwayFailsWithoutHanging) {
  Pty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  pty.CloseMaster();
  std::uint8_t buf[16]{};
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    const std::int32_t n = port.Read(buf, 16);
    const double ms = MsSince(start);
    std::cout << "[ measured ] read after hang-up returned " << n << std::endl;
    Report("read_after_hangup_ms", ms);
    // Not 0: that would say "nothing arrived yet", and the caller would wait on a dead line.
    EXPECT_EQ(n, -2);
    EXPECT_TRUE(port.IsOpen());
  }
  EXPECT_EQ(port.Write(buf, 16), -2);
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace qev
