#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/qev_control.h"
#include "link/port_list.h"
#include "ui/main_window.h"

namespace qev::test {

// A port lister that always gives the same bare names.
inline TPortLister FixedPorts(std::vector<std::string> Names) {
  return [Names] { return Names; };
}

// Processes events until Condition holds or TimeoutMs has passed. The bound is generous: the
// window's tests run many at a time beside each other on a loaded machine, and a condition that
// holds ends the wait at once.
inline bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!Condition()) {
    if (timer.elapsed() > TimeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

// Waits until the shown window, after its first frame, has read the machine's ports into the
// port field and started its controller: what a user sees before acting on it.
inline bool Settled(TfMain& Window, int TimeoutMs = 10000) {
  return WaitUntil([&] { return Window.StartedAfterFirstFrame(); }, TimeoutMs);
}

// Waits until the window's controller has finished every request posted so far: a write
// posted by what the test did has then reached the device, however late the worker came to it.
// False when it has not within TimeoutMs.
inline bool WorkerIdle(TfMain& Window, int TimeoutMs = 10000) {
  QCoreApplication::processEvents();  // what the action queued, before the worker is looked at
  const TQEVControl* control = Window.Control();
  return WaitUntil(
      [&] {
        return control->MailboxFree() && control->RequestsDone() >= control->RequestsPosted();
      },
      TimeoutMs);
}

// Waits until the window's controller is connected and the request that connected it has
// ended (the worker frees the mailbox a moment after the state is set, and a request pressed
// before that would wait for a tick), then runs one refresh tick: the one that shows the
// connection and loads the device. False when no connection came within TimeoutMs.
inline bool TickWhenConnected(TfMain& Window, int TimeoutMs = 10000) {
  if (!WaitUntil(
          [&] {
            return Window.Control()->GetState() == stConnected && Window.Control()->MailboxFree();
          },
          TimeoutMs)) {
    return false;
  }
  Window.Tick();
  return true;
}

// A modal message box as the user saw it.
struct TBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  QStringList Captions;  // every button's text, as laid out
};

inline TBox SeenBox(const QMessageBox& Box) {
  TBox seen{Box.windowTitle(), Box.text(), Box.icon(), Box.standardButtons(), {}};
  for (const QAbstractButton* button : Box.buttons()) seen.Captions << button->text();
  return seen;
}

// Presses OK on every modal message box that opens while it lives, noting what each showed.
class TBoxCloser {
 public:
  TBoxCloser() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      Boxes.push_back(SeenBox(*box));
      box->button(QMessageBox::Ok)->click();
    });
    FTimer.start(10);
  }
  std::vector<TBox> Boxes;

 private:
  QTimer FTimer;
};

// Answers every modal message box that opens while it lives with one key, as a user does: a
// button's letter, Escape or Return, sent to the control of the box that has the focus. It
// answers once Ready holds (for example once the device got something more while the box was
// open); Answered runs as the box closes, when the button the key chose takes effect (a
// button's letter clicks it a moment after the key).
class TBoxAnswer {
 public:
  explicit TBoxAnswer(Qt::Key Key, std::function<bool()> Ready = {},
                      std::function<void()> Answered = {}) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, Key, Ready, Answered] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible() || box == FAnswered) return;
      if (FSeen != box) {
        FSeen = box;
        Boxes.push_back(SeenBox(*box));
        if (Answered) QObject::connect(box, &QDialog::finished, Answered);
      }
      if (Ready && !Ready()) return;
      FAnswered = box;
      QWidget* focused = QApplication::focusWidget();
      QWidget* target = focused != nullptr && box->isAncestorOf(focused) ? focused : box;
      const QString text =
          Key < Qt::Key_Escape ? QString(QChar(static_cast<char16_t>(Key)).toLower()) : QString();
      QTest::sendKeyEvent(QTest::Click, target, Key, text, Qt::NoModifier);
    });
    FTimer.start(10);
  }
  std::vector<TBox> Boxes;

 private:
  QTimer FTimer;
  QMessageBox* FSeen = nullptr;
  QMessageBox* FAnswered = nullptr;
};

// Picks entry Index from the combo's list the way a user does: opens the list and clicks it.
inline void PickFromList(QComboBox* Combo, int Index) {
  Combo->showPopup();
  QAbstractItemView* view = Combo->view();
  const QModelIndex item = Combo->model()->index(Index, Combo->modelColumn());
  view->scrollTo(item);
  const QPoint centre = view->visualRect(item).center();
  QTest::mouseMove(view->viewport(), centre);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
}

// Puts the focus into an editable combo and types Text over its content.
inline void TypeInto(QComboBox* Combo, const QString& Text) {
  Combo->setFocus(Qt::MouseFocusReason);
  Combo->lineEdit()->selectAll();
  QTest::keyClick(Combo, Qt::Key_Delete);
  QTest::keyClicks(Combo, Text);
}

// Clicks a button with the mouse, as a user does: it takes the focus, and a field that had it
// is left.
// The process's local zone is Zone (a zone name as TZ takes it) while this lives.
class TLocalZone {
 public:
  explicit TLocalZone(const char* Zone) {
    if (const char* zone = std::getenv("TZ"); zone != nullptr) FSaved = zone;
    setenv("TZ", Zone, 1);
    tzset();
  }
  ~TLocalZone() {
    if (FSaved) {
      setenv("TZ", FSaved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TLocalZone(const TLocalZone&) = delete;
  TLocalZone& operator=(const TLocalZone&) = delete;

 private:
  std::optional<std::string> FSaved;
};

inline void Click(QAbstractButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

// Leaves the control that has the focus with the Tab key.
inline void TabAway() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

}  // namespace qev::test
