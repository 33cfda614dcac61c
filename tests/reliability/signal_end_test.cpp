// The window and qevctl ended by a signal, or the window by the end of its display, while they
// hold a pseudo-terminal: they end by themselves, and the terminal's exclusive flag is cleared,
// so that the next program opens it. Root ignores the flag when it opens a terminal, so the
// flag itself is read (TIOCGEXCL). Real time; each case is its own test.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "protocol/qcr_packets.h"
#include "run_program.h"
#include "sim/device_simulator.h"

namespace qev::test {
namespace {

using namespace std::chrono_literals;

// The connection chain: ping, identification, status, CEC, clock and the seven days.
constexpr std::size_t kChainRequests = 12;

// Whether the terminal at Path has its exclusive flag set; the terminal must open.
bool Exclusive(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << Path << " does not open: " << errno;
  if (fd < 0) return true;
  int exclusive = 1;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  close(fd);
  return exclusive != 0;
}

const char* SignalName(int Number) {
  switch (Number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "?";
  }
}

class EndingBySignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingBySignal, TheWindowEndsInOrderAndLeavesThePortFree) {
  sim::TDeviceSimulator device;
  const TRunResult run = RunProgram(
      QEV_WINDOW_PROBE, {"-platform", "offscreen", device.Path()},
      [&](int Pid) {
        // Connected: the port is open and exclusive, and the refresh goes on.
        if (device.WaitForRequests(kChainRequests + 1, 30s)) kill(Pid, GetParam());
      },
      30s);
  EXPECT_GE(device.Requests().size(), kChainRequests + 1) << "never connected";
  EXPECT_EQ(run.ExitCode, 0) << SignalName(GetParam()) << ": " << run.Err;
  EXPECT_FALSE(Exclusive(device.Path())) << SignalName(GetParam());
}

TEST_P(EndingBySignal, QevctlEndsInOrderAndLeavesThePortFree) {
  sim::TDeviceSimulator device;
  sim::TFaults faults;
  // The television's status is never answered: qevctl waits in that exchange when signalled.
  faults.Ignore = [](const std::vector<std::uint8_t>& Request) {
    return Request[0] == cmdGetTvPowerState;
  };
  device.SetFaults(faults);
  const TRunResult run = RunProgram(
      QEVCTL_PROGRAM, {"--port", device.Path(), "tv", "status"},
      [&](int Pid) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
          bool asked = false;
          for (const auto& request : device.Requests()) asked |= request[0] == cmdGetTvPowerState;
          if (asked) break;
          std::this_thread::sleep_for(2ms);
        }
        kill(Pid, GetParam());
      },
      30s);
  EXPECT_EQ(run.ExitCode, 130) << SignalName(GetParam()) << ": " << run.Err;
  EXPECT_FALSE(Exclusive(device.Path())) << SignalName(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& Info) {
                           return std::string(SignalName(Info.param)).substr(3);
                         });

// Output into a pipe whose reader has gone: the write fails, and qevctl still ends in order.
TEST(EndingByAGoneReader, QevctlLeavesThePortFree) {
  sim::TDeviceSimulator device;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // the reader is gone before qevctl writes anything
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execl(QEVCTL_PROGRAM, QEVCTL_PROGRAM, "--port", device.Path().c_str(), "status",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_FALSE(Exclusive(device.Path()));

  // The way users meet it: a reader that takes one byte and goes.
  const TRunResult piped = RunProgram(
      "/bin/sh", {"-c", "\"$0\" --port \"$1\" status | head -c1", QEVCTL_PROGRAM, device.Path()});
  EXPECT_EQ(piped.Out.size(), 1u);
  EXPECT_FALSE(Exclusive(device.Path()));
}

// The display server ends under the window: the window's platform ends the program by exit(),
// and the flag is cleared on the way out.
TEST(EndingByTheDisplay, TheWindowLeavesThePortFree) {
  int displayPipe[2];
  ASSERT_EQ(pipe(displayPipe), 0);
  const pid_t xvfb = fork();
  ASSERT_GE(xvfb, 0);
  if (xvfb == 0) {
    close(displayPipe[0]);
    const std::string fd = std::to_string(displayPipe[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(displayPipe[1]);
  std::string display;
  char c = 0;
  while (read(displayPipe[0], &c, 1) == 1 && c != '\n') display += c;
  close(displayPipe[0]);
  if (display.empty()) {
    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    GTEST_SKIP() << "Xvfb did not start";
  }
  setenv("DISPLAY", (":" + display).c_str(), 1);
  sim::TDeviceSimulator device;
  const TRunResult run = RunProgram(
      QEV_WINDOW_PROBE, {"-platform", "xcb", device.Path()},
      [&](int) {
        if (device.WaitForRequests(kChainRequests + 1, 30s)) kill(xvfb, SIGTERM);
      },
      30s);
  kill(xvfb, SIGKILL);
  waitpid(xvfb, nullptr, 0);
  EXPECT_GE(device.Requests().size(), kChainRequests + 1) << "never connected: " << run.Err;
  EXPECT_GE(run.ExitCode, 0) << "did not end by itself: " << run.Err;
  EXPECT_FALSE(Exclusive(device.Path()));
}

}  // namespace
}  // namespace qev::test
