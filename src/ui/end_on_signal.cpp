#include "ui/end_on_signal.h"

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>

#include "link/com_port.h"

namespace qev {

namespace {

int gSignalPipe[2] = {-1, -1};
bool gEndingBySignal = false;

extern "C" void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (write(gSignalPipe[1], &byte, 1) < 0) {
    // A full pipe is already readable: the loop ends all the same.
  }
  errno = saved;
}

void ReleaseAtExit() { ReleaseExclusivePorts(); }

}  // namespace

void EndOnSignals() {
  std::atexit(ReleaseAtExit);
  if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char bytes[16];
    while (read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    // Closing first, so that the window stops its controller as when the user closes it; the
    // quit then also ends a dialog's loop that would hold the window open, the window's own
    // question about unfinished writes among them.
    gEndingBySignal = true;
    QApplication::closeAllWindows();
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

bool EndingBySignal() { return gEndingBySignal; }

}  // namespace qev

#else

namespace qev {

void EndOnSignals() {}

bool EndingBySignal() { return false; }

}  // namespace qev

#endif
