// qev-config-demo: the configuration window working against a simulated controller, whose
// television follows the week: today's power-on time is a few seconds after the start, and the
// demo prints each change of the television's state as the controller's clock reaches it.
//
//   qev-config-demo                      opens the window; "Автопоиск" finds the simulator
//   qev-config-demo --screenshot FILE    presses "Автопоиск" itself, waits for the connection
//                                        and for the television to come on, asks its state,
//                                        saves a PNG of the window to FILE and exits
//   --tv ignores|late|unpowered          the television ignores the controller, answers it
//                                        late (half a second) or is cut from the mains
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "control/qev_control.h"
#include "link/port_list.h"
#include "sim/device_simulator.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/window_shot.h"
#include "ui/window_texts.h"

namespace {

// The machine's own ports plus the simulator's pseudo-terminal, named as the system names its
// ports (relative to the port prefix, for example "pts/5").
qev::TPortLister DemoLister(const qev::sim::TDeviceSimulator& Simulator) {
  return [name = Simulator.ListedName()] {
    std::vector<std::string> names = qev::SystemPortList();
    names.push_back(name);
    return names;
  };
}

int Usage() {
  std::fprintf(stderr,
               "usage: qev-config-demo [--screenshot FILE] [--timeout SECONDS] "
               "[--tv ignores|late|unpowered]\n");
  return 2;
}

// How long after the start the television's power-on time comes.
constexpr std::chrono::seconds kOnTimeAfterStart{5};

// Working days from 07:00 to 23:00, Saturday from 09:00, Sunday unset; today the television
// comes on kOnTimeAfterStart from now (the simulated clock is the PC's), and goes off at 23:00
// when that is still to come.
void DemoWeek(qev::sim::TDeviceModel& Model) {
  for (std::uint8_t day = 1; day <= 6; ++day) {
    qev::TScheduleDay& d = Model.Schedule[day];
    d.DayOfWeek = day;
    d.Times() = {{true, static_cast<std::uint8_t>(day == 6 ? 9 : 7), 0}, {true, 23, 0}};
  }
  const std::time_t on =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + kOnTimeAfterStart);
  std::tm tm{};
  localtime_r(&on, &tm);
  qev::TScheduleDay& today = Model.Schedule[static_cast<std::size_t>(tm.tm_wday)];
  today = qev::TScheduleDay{};
  today.DayOfWeek = static_cast<std::uint8_t>(tm.tm_wday);
  today.On = {true, static_cast<std::uint8_t>(tm.tm_hour), static_cast<std::uint8_t>(tm.tm_min),
              static_cast<std::uint8_t>(tm.tm_sec)};
  if (tm.tm_hour < 23) today.Off = {true, 23, 0};
}

// The television's faults by their name on the command line; false for an unknown name.
bool SetTvFault(const QString& Name, qev::sim::TDeviceModel& Model) {
  if (Name == QLatin1String("ignores")) {
    Model.TvIgnoresController = true;
  } else if (Name == QLatin1String("late")) {
    Model.TvAnswerDelay = std::chrono::milliseconds(500);
  } else if (Name == QLatin1String("unpowered")) {
    Model.TvUnpowered = true;
  } else {
    return false;
  }
  return true;
}

const char* TvStateName(std::uint8_t State) {
  switch (State) {
    case qev::tvOn:
      return "on";
    case qev::tvOff:
      return "off";
    case qev::tvSwitchingOn:
      return "switching on";
    case qev::tvSwitchingOff:
      return "switching off";
    default:
      return "not answering";
  }
}

// Prints the simulated television's state when it differs from the one printed last, with
// the controller's clock: "14:23:46 television: switching on".
void PrintTvChange(qev::sim::TDeviceSimulator& Simulator, std::optional<std::uint8_t>& Shown) {
  const qev::sim::TDeviceModel model = Simulator.Model();
  const std::uint8_t state = model.TvUnpowered ? std::uint8_t{qev::tvNoAnswer} : model.TvPowerState;
  if (Shown == state) return;
  Shown = state;
  const std::time_t now =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + model.ClockOffset);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::printf("%02d:%02d:%02d television: %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec,
              TvStateName(state));
  std::fflush(stdout);
}

// Whether the window's status bar tells the television's state, whichever it is.
bool ShowsTvState(const qev::TfMain& Window) {
  const QString status = Window.StatusText();
  for (const std::uint8_t state :
       {qev::tvOn, qev::tvOff, qev::tvSwitchingOn, qev::tvSwitchingOff, qev::tvNoAnswer}) {
    if (status.contains(qev::TvPowerStatusText(state))) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qev-config-demo"));
  qev::UseLanguage(qev::SystemLanguage());
  QApplication::setApplicationDisplayName(qev::TitleText());

  QString screenshot;
  int timeoutSeconds = 60;
  qev::sim::TDeviceModel faults;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--screenshot") && i + 1 < arguments.size()) {
      screenshot = arguments[++i];
    } else if (arguments[i] == QLatin1String("--timeout") && i + 1 < arguments.size()) {
      timeoutSeconds = arguments[++i].toInt();
    } else if (arguments[i] == QLatin1String("--tv") && i + 1 < arguments.size()) {
      if (!SetTvFault(arguments[++i], faults)) return Usage();
    } else {
      return Usage();
    }
  }

  qev::sim::TDeviceSimulator simulator;
  simulator.Update([&](qev::sim::TDeviceModel& Model) {
    DemoWeek(Model);
    Model.LogicalAddress = 4;
    Model.HdmiInput = 2;
    Model.TvPowerState = qev::tvOff;
    Model.TvIgnoresController = faults.TvIgnoresController;
    Model.TvAnswerDelay = faults.TvAnswerDelay;
    Model.TvUnpowered = faults.TvUnpowered;
  });
  std::printf("Simulated controller on %s; its television comes on in %lld s\n",
              simulator.Path().c_str(), static_cast<long long>(kOnTimeAfterStart.count()));
  std::fflush(stdout);

  std::optional<std::uint8_t> shownTv;
  QTimer tvWatch;
  QObject::connect(&tvWatch, &QTimer::timeout, [&] { PrintTvChange(simulator, shownTv); });
  PrintTvChange(simulator, shownTv);
  tvWatch.start(100);

  qev::TfMain window(DemoLister(simulator));
  window.show();
  if (screenshot.isEmpty()) return QApplication::exec();

  // Headless run: search, wait until the window shows the connection and the device clock and
  // the power-on time has passed, ask the television's state, wait for the window to show the
  // answer, then take the picture.
  QElapsedTimer elapsed;
  elapsed.start();
  int result = 1;
  bool asked = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool connected = window.Control()->GetState() == qev::stConnected &&
                           window.ClockLabel->text() != QLatin1String("?");
    if (connected && !asked && elapsed.elapsed() > (kOnTimeAfterStart.count() + 1) * 1000LL) {
      asked = true;
      window.TvStatusButton->click();
    }
    if (asked && ShowsTvState(window)) {
      poll.stop();
      // Let the window draw the last tick before it is read back from the display.
      QTimer::singleShot(300, &window, [&] {
        window.repaint();
        const QImage image = qev::GrabWindowImage(window);
        if (!image.isNull() && image.save(screenshot, "PNG")) {
          std::printf("%s\n", screenshot.toLocal8Bit().constData());
          result = 0;
        } else {
          std::fprintf(stderr, "qev-config-demo: cannot save %s\n",
                       screenshot.toLocal8Bit().constData());
        }
        window.close();
      });
    } else if (elapsed.elapsed() > timeoutSeconds * 1000LL) {
      poll.stop();
      std::fprintf(stderr, "qev-config-demo: no connection after %d s; status: %s\n",
                   timeoutSeconds, window.StatusText().toLocal8Bit().constData());
      window.close();
    }
  });
  QTimer::singleShot(0, window.SearchButton, &QPushButton::click);
  poll.start(100);
  QApplication::exec();
  return result;
}
