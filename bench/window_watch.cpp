// Loaded into qev-config itself by the bench's start-up figures (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS), so that the program measured is the one users start: prints
// "shown NS" once the window's first frame is painted and "connected NS" once its status panel
// says QEV_WATCH_CONNECTED (the steady clock's nanoseconds), then ends the program. Without a
// connection within 30 s it ends the program with exit code 1.
#include "window_watch.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

long long SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TWindowWatch : public QObject {
 public:
  TWindowWatch() : FConnected(QString::fromUtf8(qgetenv("QEV_WATCH_CONNECTED"))) {
    qApp->installEventFilter(this);
    FLook.setTimerType(Qt::PreciseTimer);
    FLook.setInterval(1);
    connect(&FLook, &QTimer::timeout, this, [this] { LookAtStatus(); });
    QTimer::singleShot(30'000, this, [] {
      std::fputs("qev-bench: qev-config was not connected within 30 s\n", stderr);
      std::fflush(stdout);
      std::_Exit(1);
    });
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (FWindow == nullptr && Event->type() == QEvent::Paint &&
        Watched->objectName() == QLatin1String("configurationWindow")) {
      FWindow = static_cast<QWidget*>(Watched);
      // Once the paint is done.
      QTimer::singleShot(0, this, [this] {
        std::printf("shown %lld\n", SteadyNs());
        FLook.start();
        LookAtStatus();
      });
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  void LookAtStatus() {
    const auto* panel = FWindow->findChild<QLabel*>(QStringLiteral("statusPanel"));
    if (panel == nullptr || FConnected.isEmpty()) return;
    if (!panel->text().startsWith(FConnected) && !panel->toolTip().startsWith(FConnected)) return;
    std::printf("connected %lld\n", SteadyNs());
    std::fflush(stdout);
    FLook.stop();
    QCoreApplication::quit();
  }

  QString FConnected;
  QWidget* FWindow = nullptr;
  QTimer FLook;
};

}  // namespace

QObject* TWindowWatchPlugin::create(const QString& Key, const QString& /*Parameters*/) {
  return Key == QLatin1String("qevwatch") ? new TWindowWatch : nullptr;
}
