// TComPort on POSIX terminals: the port's contract over a pseudo-terminal, and what only a
// POSIX terminal shows (locks of other programs, hang-ups, the terminal's own queue).
#include "link/com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/com_port_contract.h"
#include "support/pty.h"

namespace qev {

using support::TBytes;
using support::TPty;

// The port's contract on a pseudo-terminal: the port opens the slave, the test is the device
// on the master.
class TPtyLine {
 public:
  static constexpr double kLateFactor = 1.0;

  std::string PortName() const { return FPty.Path; }
  void Send(const TBytes& Bytes) { FPty.Send(Bytes); }
  TBytes Receive(std::size_t Want, int QuietMs = 300) { return FPty.Receive(Want, QuietMs); }
  // Line mode takes the XOFF in as "stop output" and queues the rest as a line.
  void AwaitStale() { ASSERT_EQ(FPty.AwaitQueued(4), 4); }
  bool Hold() {
    EXPECT_EQ(tcflow(FPty.Slave, TCOOFF), 0);
    return true;
  }
  void Release() { tcflow(FPty.Slave, TCOON); }
  bool ExclusiveOpen() const { return true; }

 private:
  TPty FPty;
};

namespace support {
INSTANTIATE_TYPED_TEST_SUITE_P(Pty, ComPortContract, TPtyLine);
}  // namespace support

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point From, Clock::time_point To = Clock::now()) {
  return std::chrono::duration<double, std::milli>(To - From).count();
}

void Report(const std::string& Key, double Ms) {
  std::cout << "[ measured ] " << Key << ": " << Ms << " ms" << std::endl;
  ::testing::Test::RecordProperty(Key, std::to_string(Ms));
}

TEST(ComPortPty, ReadReturnsAtOnceWhenCountArrived) {
  TPty pty;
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

// The contract's second port is kept out; so is another program that locks the device the same
// way.
TEST(ComPortPty, AnotherProgramIsKeptOutWhileThePortIsOpen) {
  TPty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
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
}

TEST(ComPortPty, OpenFailsWhileAnotherProgramHoldsTheLock) {
  TPty pty;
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

TEST(ComPortPty, OpenAgainReleasesThePreviousPort) {
  TPty a;
  TPty b;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, a.Path));
  ASSERT_TRUE(port.Open(38400, b.Path));
  TComPort other;
  EXPECT_TRUE(other.Open(38400, a.Path));
}

// Bytes that have arrived and are not read yet are dropped; what arrives afterwards is read.
TEST(ComPortPty, DiscardInputDropsWhatWaitsAndKeepsWhatComesLater) {
  TPty pty;
  TComPort port;
  port.DiscardInput();  // closed: nothing happens
  ASSERT_TRUE(port.Open(38400, pty.Path));
  pty.Send({0xFF, 0x52, 0x01, 0xFE, 0x00, 0x11});
  // The test's own handle of the slave sees the same input queue as the port's.
  ASSERT_EQ(pty.AwaitQueued(6), 6);
  port.DiscardInput();
  EXPECT_EQ(pty.Queued(), 0);
  pty.Send({0xFF, 0x52, 0x02, 0xFE});
  std::uint8_t buf[16]{};
  const std::int32_t n = port.ReadFrame(buf, 16, 0xFF, 0xFE);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + std::max(n, 0)),
            (std::vector<std::uint8_t>{0xFF, 0x52, 0x02, 0xFE}));
}

// An interrupt ends a write that the line's flow control holds at once, and every later transfer.
TEST(ComPortPty, AnInterruptEndsAHeldWriteAndEveryLaterTransfer) {
  TPty pty;
  TComPort port;
  ASSERT_TRUE(port.Open(38400, pty.Path));
  ASSERT_EQ(tcflow(pty.Slave, TCOOFF), 0);
  const std::vector<std::uint8_t> frame(10, 0x11);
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
  TPty pty;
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
  TPty pty;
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
  TPty pty;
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
