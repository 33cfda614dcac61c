// qev-config-demo: the configuration window working against a simulated controller.
//
//   qev-config-demo                      opens the window; "Автопоиск" finds the simulator
//   qev-config-demo --screenshot FILE    presses "Автопоиск" itself, waits for the connection,
//                                        saves a PNG of the window to FILE and exits
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/qev_control.h"
#include "link/port_list.h"
#include "sim/device_simulator.h"
#include "ui/language.h"
#include "ui/main.h"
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
  std::fprintf(stderr, "usage: qev-config-demo [--screenshot FILE] [--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qev-config-demo"));
  qev::UseLanguage(qev::SystemLanguage());
  QApplication::setApplicationDisplayName(qev::TitleText());

  QString screenshot;
  int timeoutSeconds = 60;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--screenshot") && i + 1 < arguments.size()) {
      screenshot = arguments[++i];
    } else if (arguments[i] == QLatin1String("--timeout") && i + 1 < arguments.size()) {
      timeoutSeconds = arguments[++i].toInt();
    } else {
      return Usage();
    }
  }

  qev::sim::TDeviceSimulator simulator;
  simulator.Update([](qev::sim::TDeviceModel& Model) {
    // Working days from 07:00 to 23:00, Saturday from 09:00, Sunday unset.
    for (std::uint8_t day = 1; day <= 6; ++day) {
      qev::TScheduleDay& d = Model.Schedule[day];
      d.DayOfWeek = day;
      d.OnEnabled = 1;
      d.OnHour = day == 6 ? 9 : 7;
      d.OffEnabled = 1;
      d.OffHour = 23;
    }
    Model.LogicalAddress = 4;
    Model.HdmiInput = 2;
  });
  std::printf("Simulated controller on %s\n", simulator.Path().c_str());
  std::fflush(stdout);

  qev::TfMain window(DemoLister(simulator));
  window.show();
  if (screenshot.isEmpty()) return QApplication::exec();

  // Headless run: search, wait until the window shows the connection and the device clock, then
  // take the picture.
  QElapsedTimer elapsed;
  elapsed.start();
  int result = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.Control()->GetState() == qev::stConnected &&
        window.ClockLabel->text() != QLatin1String("?")) {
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
