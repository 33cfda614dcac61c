// qev-config: the configuration window of the QEV CEC RTC controller.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "ui/end_on_signal.h"
#include "ui/language.h"
#include "ui/main.h"
#include "ui/window_texts.h"

namespace {

constexpr const char* kHelp =
    "Usage: qev-config [Qt options]\n"
    "The configuration window of the QEV CEC RTC controller: its clock, weekly television\n"
    "schedule and CEC parameters, over the controller's USB serial port.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "Every other option goes to Qt, for example -platform offscreen.\n"
    "\n"
    "The window is in Russian when the system's language is Russian (or C/POSIX), in English\n"
    "otherwise; LANGUAGE=ru or LANGUAGE=en chooses one.\n";

// Answered before the window's application starts, so that they work without a display.
bool AnsweredAtOnce(int argc, char* argv[], int& ExitCode) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kHelp, stdout);
      ExitCode = 0;
      return true;
    }
    if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
      std::printf("qev-config %s\n", QEV_VERSION);
      ExitCode = 0;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  int exitCode = 0;
  if (AnsweredAtOnce(argc, argv, exitCode)) return exitCode;
  QApplication application(argc, argv);
  qev::EndOnSignals();
  QApplication::setApplicationName(QStringLiteral("qev-config"));
  QApplication::setApplicationVersion(QStringLiteral(QEV_VERSION));
  qev::UseLanguage(qev::SystemLanguage());
  QApplication::setApplicationDisplayName(qev::TitleText());
  QGuiApplication::setDesktopFileName(QStringLiteral("qev-config"));
  qev::TfMain fMain;
  fMain.show();
  return QApplication::exec();
}
