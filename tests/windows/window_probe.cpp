// An observer linked into the window program for the tests under Wine (window-wine.sh). It
// changes nothing: every 50 ms it looks at the window and prints on stdout each of the
// following that has changed since it last looked, one line each, "key value":
//   focus NAME        object name of the widget with the keyboard focus ("-" for none)
//   edit TEXT         the text of the focused combo box ("-" when the focus is elsewhere)
//   status TEXT       the status bar's text
//   name TEXT         the device name label
//   cec TEXT/TEXT     the CEC address and the television input as shown
//   box TITLE|TEXT    the modal message box open ("-" for none), line breaks as "\n"
//   popup CLASS       the class of the open popup (a combo's list, a menu), "-" for none
//   at NAME X Y       screen position of the centre of a control, menu title or open menu's
//                     item, for the test's mouse clicks
//   missing CHARS     characters of visible captions that no font at hand can draw ("-")
//   font FAMILY SIZE  the font the window's captions are drawn in, as resolved, in points
// The test drives the window with real key and mouse events and reads these lines back.
#include <fcntl.h>
#include <io.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

#include "ui/main_window.h"

namespace {

QMap<QString, QString>& Shown() {
  static QMap<QString, QString> shown;
  return shown;
}

void Report(const QString& Key, const QString& Value) {
  auto shown = Shown().find(Key);
  if (shown != Shown().end() && *shown == Value) return;
  Shown()[Key] = Value;
  const QByteArray line = (Key + QLatin1Char(' ') + Value + QLatin1Char('\n')).toUtf8();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
  std::fflush(stdout);
}

QString Centre(const QWidget* Widget, const QRect& Local) {
  const QPoint p = Widget->mapToGlobal(Local.center());
  return QStringLiteral("%1 %2").arg(p.x()).arg(p.y());
}

void ReportPlaces(const qev::TfMain& Window) {
  for (const QWidget* w : Window.findChildren<QWidget*>()) {
    if (w->isVisible() && (qobject_cast<const QComboBox*>(w) != nullptr ||
                           qobject_cast<const QPushButton*>(w) != nullptr || w == Window.StatusBar))
      Report(QStringLiteral("at ") + w->objectName(), Centre(w, w->rect()));
  }
  const QMenuBar* bar = Window.menuBar();
  for (QAction* action : bar->actions())
    Report(QStringLiteral("at menu:") + action->text(), Centre(bar, bar->actionGeometry(action)));
  for (QMenu* menu : {Window.HelpMenu, Window.ControlMenu}) {
    if (!menu->isVisible()) continue;
    for (QAction* action : menu->actions())
      Report(QStringLiteral("at item:") + action->text(),
             Centre(menu, menu->actionGeometry(action)));
  }
}

// The visible texts of the window and of an open box, each checked in the font it is drawn in
// (fallback fonts included).
QString MissingGlyphs(const qev::TfMain& Window) {
  QString missing;
  const auto check = [&missing](const QFont& Font, const QString& Text) {
    const QFontMetrics metrics(Font);
    for (const QChar c : Text) {
      if (!c.isPrint() || c.isSpace() || metrics.inFont(c) || missing.contains(c)) continue;
      missing += c;
    }
  };
  for (const QLabel* label : Window.findChildren<QLabel*>()) check(label->font(), label->text());
  for (const QPushButton* button : Window.findChildren<QPushButton*>())
    check(button->font(), button->text());
  for (const QComboBox* combo : Window.findChildren<QComboBox*>()) {
    for (int i = 0; i < combo->count(); ++i) check(combo->font(), combo->itemText(i));
    check(combo->font(), combo->currentText());
  }
  for (const QAction* action : Window.menuBar()->actions()) {
    check(Window.menuBar()->font(), action->text());
    for (const QAction* item : action->menu()->actions())
      check(action->menu()->font(), item->text());
  }
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    for (const QLabel* label : box->findChildren<QLabel*>()) check(label->font(), label->text());
    for (const QPushButton* button : box->findChildren<QPushButton*>())
      check(button->font(), button->text());
  }
  return missing.isEmpty() ? QStringLiteral("-") : missing;
}

void Look() {
  qev::TfMain* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* main = qobject_cast<qev::TfMain*>(w)) window = main;
  }
  if (window == nullptr || !window->isVisible()) return;
  const QWidget* focus = QApplication::focusWidget();
  Report(QStringLiteral("focus"), focus != nullptr ? focus->objectName() : QStringLiteral("-"));
  const auto* combo = qobject_cast<const QComboBox*>(focus);
  Report(QStringLiteral("edit"), combo != nullptr ? combo->currentText() : QStringLiteral("-"));
  Report(QStringLiteral("status"), window->StatusText());
  QStringList ports;
  for (int i = 0; i < window->PortField->count(); ++i) {
    ports << window->PortField->itemText(i);
  }
  Report(QStringLiteral("port"), window->PortField->currentText());
  Report(QStringLiteral("ports"), ports.join(QLatin1Char(',')));
  Report(
      QStringLiteral("connections"),
      QString::number(window->Control() != nullptr ? window->Control()->GetConnectionCount() : 0));
  Report(QStringLiteral("name"), window->DeviceNameLabel->text());
  Report(QStringLiteral("cec"), window->CecAddressField->currentText() + QLatin1Char('/') +
                                    window->TvInputField->currentText());
  const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  QString boxText = QStringLiteral("-");
  if (box != nullptr) {
    boxText = box->windowTitle() + QLatin1Char('|') + box->text();
    boxText.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  }
  Report(QStringLiteral("box"), boxText);
  const QWidget* popup = QApplication::activePopupWidget();
  Report(QStringLiteral("popup"), popup != nullptr
                                      ? QString::fromLatin1(popup->metaObject()->className())
                                      : QStringLiteral("-"));
  ReportPlaces(*window);
  Report(QStringLiteral("missing"), MissingGlyphs(*window));
  const QFontInfo font(window->font());
  Report(QStringLiteral("font"),
         font.family() + QLatin1Char(' ') + QString::number(font.pointSizeF()));
}

void StartProbe() {
  // Lines end in a line feed alone, as the test on the host reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, &Look);
  timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
