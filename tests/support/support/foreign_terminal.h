#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace qev::support {

// The terminal of another program beside the controller's port: a pseudo-terminal set to
// 9600 baud, line mode with echo, as a modem or a GPS program leaves one. The test keeps the
// master, the device's side, to see every byte that reaches the line. Held: the test keeps a
// handle of the terminal too; HoldInAnotherProgram hands one to a program of its own (sleep).
class TForeignTerminal {
 public:
  explicit TForeignTerminal(bool Held) {
    int slave = -1;
    if (openpty(&Master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    fcntl(Master, F_SETFD, FD_CLOEXEC);
    std::array<char, 128> name{};
    if (ttyname_r(slave, name.data(), name.size()) == 0) Path = name.data();
    termios tio{};
    tcgetattr(slave, &tio);
    tio.c_lflag |= ICANON | ECHO | ISIG;
    tio.c_iflag |= ICRNL | IXON;
    tio.c_cc[VMIN] = 3;
    tio.c_cc[VTIME] = 7;
    cfsetspeed(&tio, B9600);
    EXPECT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
    Before = Settings(slave);
    if (Held) {
      fcntl(slave, F_SETFD, FD_CLOEXEC);
      Slave = slave;
    } else {
      close(slave);
    }
  }
  ~TForeignTerminal() {
    if (Holder > 0) {
      kill(Holder, SIGKILL);
      waitpid(Holder, nullptr, 0);
    }
    if (Slave >= 0) close(Slave);
    if (Master >= 0) close(Master);
  }
  TForeignTerminal(const TForeignTerminal&) = delete;
  TForeignTerminal& operator=(const TForeignTerminal&) = delete;

  // Another program ("sleep") holds the terminal open on its standard input until the test
  // ends; this one lets its own handle go. The program has it once this returns.
  void HoldInAnotherProgram() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, Path.c_str(), O_RDWR | O_NOCTTY, 0);
    char sleep[] = "sleep";
    char hour[] = "3600";
    char* argv[] = {sleep, hour, nullptr};
    EXPECT_EQ(posix_spawnp(&Holder, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (Slave >= 0) close(Slave);
    Slave = -1;
  }

  // The terminal's settings now, read through the test's handle, or one opened for it that
  // changes nothing.
  termios Now() const {
    if (Slave >= 0) return Settings(Slave);
    const int fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const termios now = Settings(fd);
    if (fd >= 0) close(fd);
    return now;
  }

  // True when every setting is what the terminal was given at the start.
  bool Unchanged() const { return Same(Now(), Before); }

  // Everything that reached the line so far.
  std::vector<std::uint8_t> Received() {
    std::uint8_t buffer[512];
    for (;;) {
      pollfd pfd{Master, POLLIN, 0};
      if (poll(&pfd, 1, 0) <= 0) break;
      const ssize_t n = read(Master, buffer, sizeof buffer);
      if (n <= 0) break;
      Bytes.insert(Bytes.end(), buffer, buffer + n);
    }
    return Bytes;
  }

  static bool Same(const termios& A, const termios& B) {
    return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
           A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0 &&
           cfgetispeed(&A) == cfgetispeed(&B) && cfgetospeed(&A) == cfgetospeed(&B);
  }

  std::string Path;
  int Master = -1;
  int Slave = -1;  // the test's own handle, while it holds the terminal
  pid_t Holder = -1;
  termios Before{};

 private:
  static termios Settings(int Fd) {
    termios tio{};
    if (Fd < 0 || tcgetattr(Fd, &tio) != 0) ADD_FAILURE() << "the terminal's settings unread";
    return tio;
  }

  std::vector<std::uint8_t> Bytes;
};

}  // namespace qev::support
