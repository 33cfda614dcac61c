// qev-config: the configuration window of the QEV CEC RTC controller.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/end_on_signal.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/window_texts.h"

namespace {

constexpr const char* kHelp =
    "Usage: qev-config [-p PORT] [Qt options]\n"
    "The configuration window of the QEV CEC RTC controller: its clock, weekly television\n"
    "schedule and CEC parameters, over the controller's USB serial port.\n"
    "\n"
    "  -p, --port PORT  start with PORT chosen and connect to it, as if typed into the port\n"
    "                   field and Подключиться (Connect) pressed; QEV_PORT gives the port\n"
    "                   when there is no --port\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the version and exit (-v is no option here: in qevctl it is\n"
    "                   --verbose)\n"
    "\n"
    "Every other option goes to Qt, for example -platform offscreen.\n"
    "\n"
    "The window is in Russian when the system's language is Russian (or C/POSIX), in English\n"
    "otherwise; LANGUAGE=ru or LANGUAGE=en chooses one.\n"
    "\n"
    "A stable name for the controller (/dev/qev/SERIAL), access for a group or the seat's user,\n"
    "and no probing by ModemManager: sudo qevctl --port PORT udev-rule --install.\n";

// Answered before the window's application starts, so that they work without a display.
bool AnsweredAtOnce(int argc, char* argv[], int& ExitCode) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kHelp, stdout);
      ExitCode = 0;
      return true;
    }
    if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
      std::printf("qev-config %s\n", QEV_VERSION);
      ExitCode = 0;
      return true;
    }
    // Refused rather than handed to Qt, which would ignore it and open the window: the same
    // letter is --verbose in qevctl, and the version is -V in both.
    if (std::strcmp(arg, "-v") == 0) {
      std::fputs("qev-config: -v is no option; the version is -V or --version\n", stderr);
      ExitCode = 2;
      return true;
    }
  }
  return false;
}

// The port to connect to at start: --port (or -p), else QEV_PORT, else none. Every other
// argument is Qt's. False, with the reason told, when --port lacks its port.
bool PortToStartWith(int argc, char* argv[], QString& Port) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  // Qt's own options are single-dash words (-platform, -style): never compacted short options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                QStringLiteral("the port to connect to"), QStringLiteral("PORT"));
  parser.addOption(port);
  parser.parse(arguments);
  if (parser.isSet(port)) {
    const QStringList given = parser.values(port);
    if (given.isEmpty() || given.constLast().isEmpty()) {
      std::fputs("qev-config: --port needs a port, for example --port /dev/ttyACM0\n", stderr);
      return false;
    }
    Port = given.constLast();
  } else if (const char* fromEnvironment = std::getenv("QEV_PORT")) {
    Port = QString::fromLocal8Bit(fromEnvironment);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  int exitCode = 0;
  if (AnsweredAtOnce(argc, argv, exitCode)) return exitCode;
  QString port;
  if (!PortToStartWith(argc, argv, port)) return 2;
  QApplication application(argc, argv);
  qev::EndOnSignals();
  QApplication::setApplicationName(QStringLiteral("qev-config"));
  QApplication::setApplicationVersion(QStringLiteral(QEV_VERSION));
  qev::UseLanguage(qev::SystemLanguage());
  QApplication::setApplicationDisplayName(qev::TitleText());
  QGuiApplication::setDesktopFileName(QStringLiteral("qev-config"));
  qev::TfMain window;
  window.show();
  if (!port.isEmpty()) window.ConnectAtStart(port);
  return QApplication::exec();
}
