#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qev::support {

// A pseudo-terminal pair with the kernel's default (line-mode, echoing) settings: a port opened
// on the slave has to make it raw itself. The master is the device's side; its own end passes
// bytes unchanged. The test keeps a handle of the slave open so the pair stays usable while the
// port is closed.
class TPty {
 public:
  TPty() {
    if (openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    std::array<char, 128> name{};
    if (ttyname_r(Slave, name.data(), name.size()) == 0) Path = name.data();
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  }
  ~TPty() {
    CloseMaster();
    if (Slave >= 0) close(Slave);
  }
  TPty(const TPty&) = delete;
  TPty& operator=(const TPty&) = delete;

  // The device goes away: the slave's side sees a hang-up.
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

  // Everything the master receives until Want bytes are there or QuietMs pass without one.
  std::vector<std::uint8_t> Receive(std::size_t Want, int QuietMs = 300) const {
    std::vector<std::uint8_t> got;
    std::uint8_t buf[512];
    while (got.size() < Want) {
      pollfd pfd{Master, POLLIN, 0};
      if (poll(&pfd, 1, QuietMs) <= 0) break;
      const ssize_t n = read(Master, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  // Bytes waiting in the slave's input queue, as the port's handle sees them too; -1 on error.
  int Queued() const {
    int queued = 0;
    return ioctl(Slave, FIONREAD, &queued) == 0 ? queued : -1;
  }

  // Waits until at least Count bytes wait in the slave's input queue, for at most Timeout;
  // gives how many wait then.
  int AwaitQueued(int Count, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const {
    const auto end = std::chrono::steady_clock::now() + Timeout;
    int queued = Queued();
    while (queued < Count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      queued = Queued();
    }
    return queued;
  }

  int Master = -1;
  int Slave = -1;
  std::string Path;
};

}  // namespace qev::support
