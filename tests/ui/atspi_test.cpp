// What a screen reader learns of the window over the accessibility bus: the window on a virtual
// X display (xcb), and atspi_listen in its own process printing the events that reach it, with
// the names and captions it reads back from the window. Run by with-atspi.sh.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/language.h"
#include "ui/main_window.h"
#include "ui_support.h"

namespace qev {
namespace {

// The listener's lines, read while the test waits (the window answers its questions meanwhile).
class TScreenReader {
 public:
  TScreenReader() {
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QStringLiteral(QEV_ATSPI_LISTEN), {});
  }
  ~TScreenReader() {
    // QEV_ATSPI_DUMP=1 shows what was heard, as a screen reader's log would.
    if (std::getenv("QEV_ATSPI_DUMP") != nullptr) {
      std::printf("%s\n", Lines.join('\n').toUtf8().constData());
    }
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(5000)) FProcess.kill();
  }
  // Waits for a line that Wanted matches, reading past others (kept in Lines).
  bool WaitFor(const std::function<bool(const QString&)>& Wanted, int TimeoutMs = 5000) {
    return test::WaitUntil(
        [&] {
          while (FProcess.canReadLine()) {
            const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
            Lines << line;
            if (Wanted(line)) return true;
          }
          return false;
        },
        TimeoutMs);
  }
  bool WaitForLine(const QString& Line, int TimeoutMs = 5000) {
    return WaitFor([&Line](const QString& Seen) { return Seen == Line; }, TimeoutMs);
  }
  QStringList Lines;

 private:
  QProcess FProcess;
};

struct TScreenReaderTest : ::testing::Test {
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      GTEST_SKIP() << "needs the xcb platform with an accessibility bus (with-atspi.sh)";
    }
  }
  void TearDown() override { UseLanguage(TLanguage::Russian); }

  // The window in Language, shown and active, with the listener hearing its focus events.
  void Start(TLanguage Language) {
    ASSERT_TRUE(UseLanguage(Language));
    W = std::make_unique<TfMain>(test::FixedPorts({"ttyUSB0"}));
    W->TickTimer()->stop();
    W->show();
    // Xvfb has no window manager to activate the window: it asks for the focus itself.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    Reader = std::make_unique<TScreenReader>();
    ASSERT_TRUE(Reader->WaitForLine(QStringLiteral("ready"), 10000)) << Dump();
    // The window learns of the new listener over the bus: move the focus between two buttons
    // until a focus event arrives.
    const bool heard = test::WaitUntil(
        [&] {
          QPushButton* next = W->ConnectButton->hasFocus() ? W->SearchButton : W->ConnectButton;
          next->setFocus(Qt::TabFocusReason);
          return Reader->WaitFor(
              [](const QString& Line) { return Line.startsWith(QLatin1String("focus: ")); }, 200);
        },
        10000);
    ASSERT_TRUE(heard) << Dump();
  }
  std::string Dump() const {
    return Reader ? Reader->Lines.join('\n').toStdString() : std::string("(no listener)");
  }

  std::unique_ptr<TfMain> W;
  std::unique_ptr<TScreenReader> Reader;
};

// Tab through the schedule: every focus event comes from a field named by its day and row,
// labelled by its column's and its row's captions; the other fields by their captions.
TEST_F(TScreenReaderTest, TabbingThroughTheWindowFocusesFieldsNamedByWhatTheyAre) {
  struct TCase {
    TLanguage Language;
    QStringList Expected;
  };
  const TCase cases[] = {
      {TLanguage::English,
       {
           "focus: combo box 'CEC logical address' labelled-by 'CEC logical address'",
           "focus: combo box 'Television input' labelled-by 'Television input'",
           "focus: combo box 'Every day, power-on time' labelled-by 'Daily' 'Power-on time'",
           "focus: combo box 'Every day, power-off time' labelled-by 'Daily' 'Power-off time'",
           "focus: combo box 'Monday, power-on time' labelled-by 'Mo' 'Power-on time'",
           "focus: combo box 'Monday, power-off time' labelled-by 'Mo' 'Power-off time'",
           "focus: combo box 'Tuesday, power-on time' labelled-by 'Tu' 'Power-on time'",
       }},
      {TLanguage::Russian,
       {
           "focus: combo box 'Логический адрес CEC' labelled-by 'Логический адрес CEC'",
           "focus: combo box 'Вход телевизора' labelled-by 'Вход телевизора'",
           "focus: combo box 'Ежедневно, время включения' labelled-by 'Ежедневно' 'Время "
           "включения'",
           "focus: combo box 'Ежедневно, время выключения' labelled-by 'Ежедневно' 'Время "
           "выключения'",
           "focus: combo box 'Пн, время включения' labelled-by 'Пн' 'Время включения'",
           "focus: combo box 'Пн, время выключения' labelled-by 'Пн' 'Время выключения'",
           "focus: combo box 'Вт, время включения' labelled-by 'Вт' 'Время включения'",
       }},
  };
  for (const TCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Start(c.Language));
    // The settings as with a device connected, so that Tab visits them.
    W->SetPanelEnabled(W->SettingsPanel, true);
    W->SyncClockButton->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Reader->WaitFor([](const QString& Line) {
      return Line.startsWith(QLatin1String("focus: push button"));
    })) << Dump();
    for (const QString& expected : c.Expected) {
      test::TabAway();
      EXPECT_TRUE(Reader->WaitFor([](const QString& Line) {
        return Line.startsWith(QLatin1String("focus: "));
      })) << Dump();
      EXPECT_EQ(Reader->Lines.last().toStdString(), expected.toStdString());
    }
    // The last field of the grid, and back to the port field's caption.
    W->Days[0].PowerOff->setFocus(Qt::TabFocusReason);
    const QString sunday = c.Language == TLanguage::English
                               ? "focus: combo box 'Sunday, power-off time' labelled-by 'Su' "
                                 "'Power-off time'"
                               : "focus: combo box 'Вс, время выключения' labelled-by 'Вс' "
                                 "'Время выключения'";
    EXPECT_TRUE(Reader->WaitForLine(sunday)) << Dump();
    W->PortField->setFocus(Qt::TabFocusReason);
    const QString port = c.Language == TLanguage::English
                             ? "focus: combo box 'Device port' labelled-by 'Device port'"
                             : "focus: combo box 'Порт подключения устройства' labelled-by "
                               "'Порт подключения устройства'";
    EXPECT_TRUE(Reader->WaitForLine(port)) << Dump();
    Reader.reset();
    W.reset();
  }
}

// The status bar's news reaches the screen reader as an event of the status bar's panel that
// carries the whole new text, once for each change.
TEST_F(TScreenReaderTest, TheStatusBarsNewsIsAnnounced) {
  ASSERT_NO_FATAL_FAILURE(Start(TLanguage::English));
  const auto announced = [](const QString& Text) {
    return [Text](const QString& Line) {
      return Line.startsWith(QLatin1String("text-changed:insert: ")) &&
             Line.endsWith(QStringLiteral(" text '") + Text + QLatin1Char('\''));
    };
  };
  W->Tick();  // the first tick shows the state
  ASSERT_EQ(W->StatusText(), QStringLiteral("Not connected to a device"));
  ASSERT_TRUE(Reader->WaitFor(announced(QStringLiteral("Not connected to a device")))) << Dump();
  EXPECT_EQ(Reader->Lines.last().toStdString(),
            "text-changed:insert: label 'Not connected to a device' text 'Not connected to "
            "a device'");
  // Nothing new: nothing announced before the next news.
  W->Tick();
  const qsizetype before = Reader->Lines.size();
  W->ShowStatus(QStringLiteral("Connecting to the device"));
  ASSERT_TRUE(Reader->WaitFor(announced(QStringLiteral("Connecting to the device")))) << Dump();
  for (qsizetype i = before; i < Reader->Lines.size() - 1; ++i) {
    EXPECT_FALSE(announced(QStringLiteral("Not connected to a device"))(Reader->Lines[i]))
        << Dump();
  }
}

}  // namespace
}  // namespace qev
