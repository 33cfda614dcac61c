#include "ui/main.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <atomic>

namespace qev {

// ---------------------------------------------------------------------------------------------
// Start-up, shutdown, menu.

void TfMain::FormCreate() {
  PanelControlsSetEnabled(pnl_DeviceSettings, false);
  PanelControlsSetEnabled(pnl_DeviceConnection, true);
  // The controller opens the machine's ports and the one the user named; its search, only the
  // machine's. The lister lives in the controller and runs on its worker, which the
  // controller's destructor ends first.
  auto made = std::make_shared<std::atomic<TQEVControl*>>(nullptr);
  FControl = std::make_unique<TQEVControl>(
      false,
      FNamedPort.ListerOver(FLister,
                            [made] {
                              TQEVControl* control = made->load();
                              return control != nullptr && control->GetState() == stSearching;
                            }),
      nullptr, FDescriber);
  made->store(FControl.get());
  FShownState = 0;
  tmr_update->start();
}

void TfMain::FormShow() { GetComPortList(); }

void TfMain::FormClose() {
  // No tick may run once the controller is gone.
  tmr_update->stop();
  if (!FControl) return;
  FControl->Terminate();
  FControl->WaitFor(1000);
  // The controller's destructor waits for a worker that is still running before it releases
  // the port.
  FControl.reset();
}

void TfMain::PanelControlsSetEnabled(QWidget* Panel, bool Enabled) {
  for (QObject* child : Panel->children()) {
    if (auto* control = qobject_cast<QWidget*>(child)) control->setEnabled(Enabled);
  }
}

void TfMain::GetComPortList() {
  cbbAdapterPort->clear();
  cbbAdapterPort->setEditText(QString());
  for (const std::string& path : PortPaths(FLister())) {
    cbbAdapterPort->addItem(ToQString(ShownPortName(path)));
  }
  cbbAdapterPort->setCurrentIndex(0);
  DescribePorts();
}

void TfMain::RefreshPortList() {
  QStringList ports;
  for (const std::string& path : PortPaths(FLister())) ports << ToQString(ShownPortName(path));
  QStringList shown;
  for (int i = 0; i < cbbAdapterPort->count(); ++i) shown << cbbAdapterPort->itemText(i);
  if (ports != shown) {
    // What the field shows, picked or typed, stays.
    const QString text = cbbAdapterPort->currentText();
    cbbAdapterPort->clear();
    cbbAdapterPort->addItems(ports);
    const int index = cbbAdapterPort->findText(text);
    cbbAdapterPort->setCurrentIndex(index);
    if (index < 0) cbbAdapterPort->setEditText(text);
  }
  // Another device may have come under the same name since the list was last opened.
  DescribePorts();
}

void TfMain::DescribePorts() {
  for (int i = 0; i < cbbAdapterPort->count(); ++i) {
    const std::string description = PortDescriptionText(
        FDescriber(ResolvePortName(cbbAdapterPort->itemText(i).toStdString(), FLister).Path));
    cbbAdapterPort->setItemData(i, ToQString(description), Qt::ToolTipRole);
  }
  DescribeCurrentPort();
}

void TfMain::DescribeCurrentPort() {
  const QString text = cbbAdapterPort->currentText();
  const int index = cbbAdapterPort->findText(text);
  if (index >= 0) {
    cbbAdapterPort->setToolTip(cbbAdapterPort->itemData(index, Qt::ToolTipRole).toString());
  } else {
    // A typed path, such as a /dev/serial/by-id link, is described as what it leads to.
    cbbAdapterPort->setToolTip(
        text.isEmpty() ? QString()
                       : ToQString(PortDescriptionText(FDescriber(text.toStdString()))));
  }
}

void TfMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (Event->spontaneous()) return;  // restored from the task bar: no new show
  if (!FCentred) {
    FCentred = true;
    if (const QScreen* screen = this->screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  FormShow();
}

void TfMain::closeEvent(QCloseEvent* Event) {
  // The window goes at once. The worker may be inside an exchange with the device; it is told
  // to stop, and the wait for it follows with nothing left on screen.
  FClosing = true;
  tmr_update->stop();
  if (FControl) FControl->Terminate();
  hide();
  FormClose();
  Event->accept();
}

bool TfMain::ConnectTyped(const std::string& Typed) {
  const TPortName port = ResolvePortName(Typed, FLister);
  // Named before the request, so that the worker finds it when it takes the request; a refused
  // request leaves the port that was named before.
  const std::string before = FNamedPort.Named();
  FNamedPort.Name(port);
  if (FControl->Connect(port.Path)) return true;
  FNamedPort.Restore(before);
  return false;
}

void TfMain::N5Click() { close(); }

void TfMain::N6Click() {
  QMessageBox box(QMessageBox::Information, tr("О программе"), AboutBoxText(), QMessageBox::Ok,
                  this);
  box.exec();
}

void TfMain::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const EConvertError& error) {
    ShowErrorBox(NotATimeText(error.Text()));
  } catch (const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
  }
}

void TfMain::ShowErrorBox(const QString& Message) {
  QTimer::singleShot(0, this, [this, Message] {
    if (FClosing) return;
    QMessageBox box(QMessageBox::Critical, TitleText(),
                    ToQString(ErrorBoxText(Message.toStdString())), QMessageBox::Ok, this);
    box.exec();
  });
}

bool TfMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    auto* button = qobject_cast<QPushButton*>(Watched);
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (button != nullptr && button->isEnabled() &&
        (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      button->click();
      return true;
    }
  }
  if (Event->type() == QEvent::Wheel) {
    const auto* combo = qobject_cast<QComboBox*>(Watched);
    if (combo != nullptr && !combo->hasFocus()) return true;
  }
  if (Event->type() == QEvent::FocusOut) {
    auto* combo = qobject_cast<QComboBox*>(Watched);
    const auto reason = static_cast<QFocusEvent*>(Event)->reason();
    const QWidget* next = QApplication::focusWidget();
    // Leaving means the focus went to another control of this window: not the combo's own list
    // opening, not another window taking the focus, and never from a disabled control.
    if (combo != nullptr && combo->parent() == pnl_DeviceSettings && combo->isEditable() &&
        combo->isEnabled() && reason != Qt::PopupFocusReason &&
        reason != Qt::ActiveWindowFocusReason && next != nullptr && next != combo &&
        next->window() == this) {
      if (combo == cbbPowerOnTime || combo == cbbPowerOffTime) {
        Guarded([this, combo] { cbbPowerOnTimeExit(combo); });
      } else {
        Guarded([this, combo] { cbb_day0_power_on_timeExit(combo); });
      }
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace qev
