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

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/packets.h"
#include "run_program.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"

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

struct TWritingCase {
  const char* Name;
  int Signal;
  bool Asking;  // the window was closed first, and its question is open
};

void PrintTo(const TWritingCase& Case, std::ostream* Out) { *Out << Case.Name; }

class EndingWhileWriting : public ::testing::TestWithParam<TWritingCase> {};

// Ended by a signal while the week is being written to a slow device, with or without the
// question about the unfinished writes open: the window asks nothing more, ends within a second
// of the signal, names on standard error every day the device did not get, and leaves the port
// free; the next start shows each day as the device holds it.
TEST_P(EndingWhileWriting, NamesWhatTheDeviceDidNotGetAndTheNextStartShowsTheDevice) {
  const TWritingCase& c = GetParam();
  std::string folder = (std::filesystem::temp_directory_path() / "qev-signal-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string mark = folder + "/asked";
  sim::TDeviceSimulator device;
  sim::TFaults slow;
  slow.DelayMs = 200;
  device.SetFaults(slow);
  std::vector<std::string> arguments{"-platform", "offscreen", "--edit-week"};
  if (c.Asking) arguments.insert(arguments.end(), {"--close", mark});
  arguments.push_back(device.Path());
  std::chrono::steady_clock::time_point signalled{};
  const TRunResult run = RunProgram(
      QEV_WINDOW_PROBE, arguments,
      [&](int Pid) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        const auto writing = [&] {
          for (const auto& request : device.Requests()) {
            if (request[0] == cmdSetOnOffTime) return true;
          }
          return false;
        };
        while (std::chrono::steady_clock::now() < until &&
               !(writing() && (!c.Asking || std::filesystem::exists(mark)))) {
          std::this_thread::sleep_for(5ms);
        }
        signalled = std::chrono::steady_clock::now();
        kill(Pid, c.Signal);
      },
      60s);
  const auto endedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - signalled)
                           .count();
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_LE(endedMs, 1000) << "from the signal to the end";
  EXPECT_FALSE(Exclusive(device.Path()));
  EXPECT_EQ(std::filesystem::exists(mark), c.Asking);
  std::filesystem::remove_all(folder);

  // The days as the grid shows them, Monday first, and the names of those the device lacks.
  const std::array<int, 7> gridDays{1, 2, 3, 4, 5, 6, 0};
  const std::array<const char*, 7> names{"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  const sim::TDeviceModel held = device.Model();
  std::string shown;
  std::vector<std::string> lacking;
  for (std::size_t i = 0; i < 7; ++i) {
    const TScheduleDay& day = held.Schedule[static_cast<std::size_t>(gridDays[i])];
    const bool got = day.On == support::At(6, 0);
    shown += got ? "06:00:00\n" : "Не вкл.\n";
    if (!got) lacking.push_back(names[i]);
  }
  ASSERT_FALSE(lacking.empty()) << "the device got the whole week before the signal";
  const std::string prefix = "qev-config: Окно закрыто, запись в устройство не закончена: ";
  const std::size_t at = run.Err.find(prefix);
  ASSERT_NE(at, std::string::npos) << run.Err;
  const std::string told =
      run.Err.substr(at + prefix.size(), run.Err.find('\n', at) - at - prefix.size());
  for (const std::string& name : lacking) EXPECT_NE(told.find(name), std::string::npos) << told;
  std::cout << c.Name << ": ended " << endedMs << " ms after the signal; told: " << told << "\n";

  device.SetFaults({});
  const TRunResult next = RunProgram(
      QEV_WINDOW_PROBE, {"-platform", "offscreen", "--print-days", device.Path()}, {}, 60s);
  EXPECT_EQ(next.ExitCode, 0) << next.Err;
  EXPECT_EQ(next.Out, shown);
}

INSTANTIATE_TEST_SUITE_P(Writes, EndingWhileWriting,
                         ::testing::Values(TWritingCase{"WhileTheWeekIsWritten", SIGTERM, false},
                                           TWritingCase{"WhileTheQuestionIsOpen", SIGINT, true}),
                         [](const ::testing::TestParamInfo<TWritingCase>& Info) {
                           return std::string(Info.param.Name);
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
        // Generous bounds: a sanitized build on a loaded machine takes many seconds to connect.
        if (device.WaitForRequests(kChainRequests + 1, 60s)) kill(xvfb, SIGTERM);
      },
      90s);
  kill(xvfb, SIGKILL);
  waitpid(xvfb, nullptr, 0);
  EXPECT_GE(device.Requests().size(), kChainRequests + 1) << "never connected: " << run.Err;
  EXPECT_GE(run.ExitCode, 0) << "did not end by itself: " << run.Err;
  EXPECT_FALSE(Exclusive(device.Path()));
}

}  // namespace
}  // namespace qev::test
