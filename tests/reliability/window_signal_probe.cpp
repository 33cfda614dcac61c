// The window as qev-config builds it, with its signal handling, on one port given as the last
// argument (the only port its list holds): it searches at once and runs until it is ended.
// Options before the port, once the window shows the connection:
//   --edit-week       picks 06:00 in the daily power-on field by keys and leaves it, which
//                     sends the whole week;
//   --close MARKFILE  then closes the window, and creates MARKFILE once the question about the
//                     unfinished writes is open;
//   --print-days      prints each day's power-on field, Monday first, and quits.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "link/port_list.h"
#include "ui/end_on_signal.h"
#include "ui/main_window.h"
#include "ui/widget_values.h"

namespace {

struct TProbe {
  bool EditWeek = false;
  bool PrintDays = false;
  QString CloseMark;
};

// Runs Step once the window shows the connection and the controller is free.
void WhenConnected(qev::TfMain& Window, const std::function<void()>& Step) {
  auto* poll = new QTimer(&Window);
  QObject::connect(poll, &QTimer::timeout, &Window, [&Window, poll, Step] {
    qev::TQEVControl* control = Window.Control();
    if (control == nullptr || !Window.TvStatusButton->isEnabled() ||
        control->GetState() != qev::stConnected || !control->MailboxFree()) {
      return;
    }
    poll->stop();
    Step();
  });
  poll->start(20);
}

void MarkWhenAsked(const QString& Mark) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, Mark] {
    if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr) return;
    poll->stop();
    QFile file(Mark);
    if (!file.open(QIODevice::WriteOnly)) std::fputs("probe: no mark file\n", stderr);
  });
  poll->start(10);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return 2;
  const std::string port = argv[argc - 1];
  QApplication application(argc, argv);
  qev::EndOnSignals();
  TProbe probe;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--edit-week")) probe.EditWeek = true;
    if (arguments[i] == QLatin1String("--print-days")) probe.PrintDays = true;
    if (arguments[i] == QLatin1String("--close") && i + 2 < arguments.size()) {
      probe.CloseMark = arguments[++i];
    }
  }
  const std::string listed =
      port.rfind(qev::PortPathPrefix, 0) == 0 ? port.substr(qev::PortPathPrefix.size()) : port;
  qev::TfMain window([listed] { return std::vector<std::string>{listed}; });
  window.show();
  QTimer::singleShot(0, window.SearchButton, &QPushButton::click);
  if (probe.PrintDays) {
    WhenConnected(window, [&window] {
      for (const int day : qev::kGridDays) {
        std::printf(
            "%s\n",
            window.Days[static_cast<std::size_t>(day)].PowerOn->currentText().toUtf8().constData());
      }
      std::fflush(stdout);
      window.close();
    });
  } else if (probe.EditWeek) {
    WhenConnected(window, [&window, probe] {
      window.activateWindow();
      window.DailyPowerOnField->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(window.DailyPowerOnField, QStringLiteral("06:00"));
      QTest::keyClick(window.DailyPowerOnField, Qt::Key_Tab);
      if (probe.CloseMark.isEmpty()) return;
      MarkWhenAsked(probe.CloseMark);
      QTimer::singleShot(0, &window, &QWidget::close);
    });
  }
  return QApplication::exec();
}
