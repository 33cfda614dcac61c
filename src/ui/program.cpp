// qev-config: the configuration window of the QEV CEC RTC controller.
#include <QApplication>

#include "ui/main.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qev-config"));
  QApplication::setApplicationVersion(QStringLiteral(QEV_VERSION));
  QApplication::setApplicationDisplayName(QString::fromStdString(qev::ApplicationTitle()));
  QGuiApplication::setDesktopFileName(QStringLiteral("qev-config"));
  qev::TfMain fMain;
  fMain.show();
  return QApplication::exec();
}
