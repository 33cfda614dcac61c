#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QTimer>

#include "ui/main_window.h"
#include "ui_support.h"

namespace qev::test {

// Opens Menu by the keys, Alt and MenuLetter, then picks its entry by the entry's Letter, as a
// user does from the keyboard. Makes the window active first, as a window manager does once a
// dialog or box has gone, when the platform did not.
inline void ChooseByKeys(TfMain& Window, QMenu* Menu, char16_t MenuLetter, char16_t Letter) {
  if (!Window.isActiveWindow()) {
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  }
  const QChar menu(MenuLetter);
  QTest::sendKeyEvent(QTest::Click, &Window, static_cast<Qt::Key>(menu.unicode()),
                      QString(menu.toLower()), Qt::AltModifier);
  ASSERT_TRUE(WaitUntil([&] { return Menu->isVisible(); }));
  const QChar letter(Letter);
  QTest::sendKeyEvent(QTest::Click, Menu, static_cast<Qt::Key>(letter.unicode()),
                      QString(letter.toLower()), Qt::NoModifier);
}

// Answers the file dialog that opens next as a user does: types Path into the field that has
// the focus, the file name, and presses Enter (once more while the dialog stays open, when the
// first Enter only closed the completion list that the typing opened).
class TDialogAnswer {
 public:
  explicit TDialogAnswer(const QString& Path) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, Path] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      if (dialog == nullptr || !dialog->isVisible() || field == nullptr) return;
      if (Title.isEmpty()) {
        Title = dialog->windowTitle();
        QTest::keyClicks(field, Path);
      }
      ++Enters;
      if (Enters <= 3) {
        QTest::keyClick(field, Qt::Key_Return);
      } else {
        // A dialog that Enter does not close fails the test instead of holding it for ever.
        ADD_FAILURE() << "the dialog stayed open after Enter";
        dialog->reject();
      }
    });
    FTimer.start(20);
  }
  QString Title;  // the dialog's, once it was answered
  int Enters = 0;

 private:
  QTimer FTimer;
};

// Loads the settings file Path through Управление's entry (З) and its dialog.
inline void LoadByKeys(TfMain& Window, const QString& Path) {
  TDialogAnswer answer(Path);
  ASSERT_NO_FATAL_FAILURE(ChooseByKeys(Window, Window.ControlMenu, u'У', u'З'));
  ASSERT_TRUE(WaitUntil([&] { return !Window.ControlMenu->isVisible(); }));
  ASSERT_EQ(answer.Title, QStringLiteral("Загрузить настройки из файла")) << "no file dialog";
}

}  // namespace qev::test
