#include "ui/main_window.h"
#include "ui/end_on_signal.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <atomic>
#include <cstdio>

namespace qev {

namespace {

// How long a shown window that is never painted waits before it reads the ports and starts
// its controller all the same.
constexpr int kUnpaintedMs = 1000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up, shutdown, menu.

void TfMain::StartController() {
  SetPanelEnabled(SettingsPanel, false);
  SetPanelEnabled(ConnectionPanel, true);
  // The controller opens the machine's ports and the one the user named; its search, only the
  // machine's. The lister lives in the controller and runs on its worker, which the
  // controller's destructor ends first.
  // Its worker starts after the window's first frame (ListAfterFirstFrame); what is asked of it
  // before then waits in its mailbox.
  auto made = std::make_shared<std::atomic<TQEVControl*>>(nullptr);
  FControl = std::make_unique<TQEVControl>(
      FNamedPort.ListerOver(FLister,
                            [made] {
                              TQEVControl* control = made->load();
                              return control != nullptr && control->GetState() == stSearching;
                            }),
      nullptr, FDescriber, TWorkerStart::Suspended);
  made->store(FControl.get());
  // The worker tells of each change as it happens; the window shows it on its own thread, once
  // for a burst of changes. The signal's connection is made here, on the window's thread, so
  // that nothing the worker builds is read on this one.
  connect(this, &TfMain::ChangeTold, this, GuardedSlot(&TfMain::ControllerChanged),
          Qt::QueuedConnection);
  FControl->OnChange([this] {
    if (!FChangeQueued.exchange(true)) emit ChangeTold();
  });
  FShownState = 0;
  FTickTimer->start();
}

void TfMain::EndController() {
  // No tick may run once the controller is gone.
  FTickTimer->stop();
  if (!FControl) return;
  // Once this returns the worker calls into the window no more.
  FControl->OnChange({});
  FControl->Terminate();
  // A worker not started yet starts only to find the stop, so there is nothing to wait for.
  FControl->Start();
  FControl->WaitFor(1000);
  // The controller's destructor waits for a worker that is still running before it releases
  // the port.
  FControl.reset();
}

void TfMain::SetPanelEnabled(QWidget* Panel, bool Enabled) {
  for (QObject* child : Panel->children()) {
    if (auto* control = qobject_cast<QWidget*>(child)) control->setEnabled(Enabled);
  }
}

void TfMain::FillPortField() {
  FPortsPending = false;
  PortField->clear();
  PortField->setEditText(QString());
  const std::vector<std::string> listed = FLister();
  const std::vector<std::string> paths = PortPaths(listed);
  for (const std::string& path : paths) PortField->addItem(ToQString(ShownPortName(path)));
  PortField->setCurrentIndex(paths.empty() ? -1 : static_cast<int>(FirstSearchedPort(paths)));
  DescribePorts(listed);
}

void TfMain::RefreshPortList() {
  if (FPortsPending) {
    FillPortField();
    return;
  }
  const std::vector<std::string> listed = FLister();
  QStringList ports;
  for (const std::string& path : PortPaths(listed)) ports << ToQString(ShownPortName(path));
  QStringList shown;
  for (int i = 0; i < PortField->count(); ++i) shown << PortField->itemText(i);
  if (ports != shown) {
    // What the field shows, picked or typed, stays.
    const QString text = PortField->currentText();
    PortField->clear();
    PortField->addItems(ports);
    const int index = PortField->findText(text);
    PortField->setCurrentIndex(index);
    if (index < 0) PortField->setEditText(text);
  }
  // Another device may have come under the same name since the list was last opened.
  DescribePorts(listed);
}

void TfMain::DescribePorts(const std::vector<std::string>& Listed) {
  // Each item is resolved against the list just read, which is not read again for each.
  const TPortLister once = [&Listed] { return Listed; };
  for (int i = 0; i < PortField->count(); ++i) {
    const std::string description = PortDescriptionText(
        FDescriber(ResolvePortName(PortField->itemText(i).toStdString(), once).Path));
    PortField->setItemData(i, ToQString(description), Qt::ToolTipRole);
  }
  DescribeCurrentPort();
}

QString TfMain::PortFieldText() {
  ListAfterFirstFrame();
  return PortField->currentText();
}

void TfMain::ConnectAtStart(const QString& Port) {
  ListAfterFirstFrame();
  PortField->setEditText(Port);
  ConnectButton->click();
}

void TfMain::ListAfterFirstFrame() {
  if (FPortsPending) FillPortField();
  if (FControl) FControl->Start();
  FStarted = FControl != nullptr;
}

void TfMain::paintEvent(QPaintEvent* Event) {
  QMainWindow::paintEvent(Event);
  if (FFramePending) {
    FFramePending = false;
    QTimer::singleShot(0, this, GuardedSlot(&TfMain::ListAfterFirstFrame));
  }
}

void TfMain::DescribeCurrentPort() {
  const QString text = PortField->currentText();
  const int index = PortField->findText(text);
  if (index >= 0) {
    PortField->setToolTip(PortField->itemData(index, Qt::ToolTipRole).toString());
  } else {
    // A typed path, such as a /dev/serial/by-id link, is described as what it leads to.
    PortField->setToolTip(text.isEmpty()
                              ? QString()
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
  // Reading the machine's ports and starting the worker wait for the first frame, or for a
  // second when the window is shown where nothing is painted (another desktop, minimised).
  FPortsPending = true;
  FFramePending = true;
  QTimer::singleShot(kUnpaintedMs, this, GuardedSlot(&TfMain::ListAfterFirstFrame));
}

void TfMain::closeEvent(QCloseEvent* Event) {
  if (!MayClose()) {
    Event->ignore();
    return;
  }
  // The window goes at once. The worker may be inside an exchange with the device; it is told
  // to stop, and the wait for it follows with nothing left on screen. What had not reached the
  // device is named in the status bar as the window goes and, once the worker has ended and
  // the edit in progress has its outcome, on standard error, the one place left to say it.
  FClosing = true;
  FTickTimer->stop();
  if (FControl) {
    const QStringList unwritten = FGrid->NotWritten();
    if (!unwritten.isEmpty()) {
      ShowStatus(ClosedUnwrittenText(unwritten));
      StatusBar->repaint();
    }
    FControl->Terminate();
    FControl->Start();
  }
  hide();
  if (FControl) {
    FControl->WaitFor(1000);
    const QStringList unwritten = FGrid->NotWritten();
    if (!unwritten.isEmpty()) {
      std::fprintf(stderr, "qev-config: %s\n",
                   ClosedUnwrittenText(unwritten).toLocal8Bit().constData());
    }
  }
  EndController();
  Event->accept();
}

// The ticks go on while the question is open, so that the writes go on too; a signal that
// comes meanwhile ends its loop and the window all the same.
bool TfMain::MayClose() {
  if (!FControl || EndingBySignal()) return true;
  const QStringList unwritten = FGrid->NotWritten();
  if (unwritten.isEmpty()) return true;
  QMessageBox box(QMessageBox::Question, TitleText(), CloseUnfinishedQuestion(unwritten),
                  QMessageBox::NoButton, this);
  const QPushButton* yes = box.addButton(tr("&Да"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(tr("&Нет"), QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return EndingBySignal() || box.clickedButton() == yes;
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

void TfMain::ShowAbout() {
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
  if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::Wheel) {
    if (auto* combo = qobject_cast<QComboBox*>(Watched); FGrid->IsCecList(combo)) {
      return FGrid->MoveInCecList(combo, Event);
    }
  }
  if (Event->type() == QEvent::FocusOut) {
    auto* combo = qobject_cast<QComboBox*>(Watched);
    const auto reason = static_cast<QFocusEvent*>(Event)->reason();
    const QWidget* next = QApplication::focusWidget();
    // Leaving means the focus went to another control of this window: not the combo's own list
    // opening, not another window taking the focus, and never from a disabled control.
    const std::optional<TSetting> setting = FGrid->SettingOf(combo);
    if (combo != nullptr && setting && (combo->isEditable() || FGrid->IsCecList(combo)) &&
        combo->isEnabled() && reason != Qt::PopupFocusReason &&
        reason != Qt::ActiveWindowFocusReason && next != nullptr && next != combo &&
        next->window() == this) {
      Guarded([this, setting] { FGrid->FieldLeft(*setting); });
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace qev
