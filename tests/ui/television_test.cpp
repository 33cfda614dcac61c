// The television's state after Включить or Выключить телевизор: the window asks it by itself
// and shows it once it is in, and the state shown before is gone from the moment the switch is
// sent. Pressed by the buttons' keys, the window's own timer pacing the ticks, against a device
// that answers, one that answers the television slowly, one that leaves the state unanswered,
// one that takes no switch and one whose television takes none. Offscreen, and the cases marked
// Display also on a real X server.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <optional>

#include "two_devices.h"
#include "ui/language.h"

namespace qev {
namespace {

const QString kOff = QStringLiteral("Состояние телевизора: Выключен");

class TTelevision : public test::TTwoDevices {
 protected:
  TTelevision() : TTwoDevices({}) {}

  // Every text the status bar shows, however briefly: the window shows each step as soon as
  // the controller tells of it, faster than a test can look. It goes with the window.
  class TShownTexts : public QObject {
   public:
    explicit TShownTexts(const TfMain& Window) : QObject(Window.StatusPanel), FWindow(Window) {
      Window.StatusPanel->installEventFilter(this);
    }
    // The first text shown that was not taken yet, if any.
    std::optional<QString> Take() {
      if (FTexts.isEmpty()) return std::nullopt;
      return FTexts.takeFirst();
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
      // The panel keeps its whole text in a property of its own.
      if (Event->type() == QEvent::DynamicPropertyChange) FTexts << FWindow.StatusText();
      return QObject::eventFilter(Watched, Event);
    }

   private:
    const TfMain& FWindow;
    QStringList FTexts;
  };

  // Alt and a button's letter, sent where the focus is, as a user presses it.
  void Press(char16_t Letter) {
    if (FShown.isNull()) FShown = new TShownTexts(*W);
    const QChar letter(Letter);
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(),
                        static_cast<Qt::Key>(letter.unicode()), QString(letter.toLower()),
                        Qt::AltModifier);
  }

  // Waits until the status bar has shown Text since the press, noting every status shown on
  // the way; what it showed after Text is left for the next wait.
  bool SeeStatus(const QString& Text, QStringList& Seen, int TimeoutMs = 40000) {
    const auto note = [&Seen, &Text](const QString& Shown) {
      if (Seen.isEmpty() || Seen.back() != Shown) Seen << Shown;
      return Shown == Text;
    };
    return test::WaitUntil(
        [&] {
          while (const std::optional<QString> shown = FShown->Take()) {
            if (note(*shown)) return true;
          }
          return false;
        },
        TimeoutMs);
  }

  QPointer<TShownTexts> FShown;

  // Where the device's requests for the television's state come after its first switch.
  std::size_t StateAsksAfterTheSwitch(sim::TDeviceSimulator& Device) {
    bool switched = false;
    std::size_t asks = 0;
    for (const TBytes& r : Device.Requests()) {
      if (r.empty()) continue;
      switched = switched || r[0] == cmdSetTvPower;
      if (switched && r[0] == cmdGetTvPowerState) ++asks;
    }
    return asks;
  }
};

using TBytes = std::vector<std::uint8_t>;

bool AsksTheTelevision(const TBytes& R) {
  return !R.empty() && (R[0] == cmdSetTvPower || R[0] == cmdGetTvPowerState);
}

// A device the switch is pressed against, and what the status bar ends with.
struct TSwitchCase {
  const char* Name;
  std::function<void(sim::TFaults&)> Faults;
  QString Final;
  bool TelevisionTakesNoCommand = false;
};

void PrintTo(const TSwitchCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Each device is a test of its own, so that their waits pass side by side.
class TTelevisionSwitch : public TTelevision, public ::testing::WithParamInterface<TSwitchCase> {};

// The device's television is off and the window shows so, asked by Получить статус; then
// Включить телевизор by its key. From the press on, the old state never stands: the status bar
// says the switch was sent, then that the state is asked, and shows the new state once the
// device answered it, with nothing pressed; a television still switching is asked again.
TEST_P(TTelevisionSwitch, DisplayTheStateAfterASwitchIsAskedAndTheOldOneNeverStands) {
  const TSwitchCase& c = GetParam();
  A.Update([](sim::TDeviceModel& m) { m.TvPowerState = tvOff; });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->TickTimer()->start();
  QStringList before;
  Press(u'И');
  ASSERT_TRUE(SeeStatus(kOff, before)) << before.join(" | ").toStdString();
  EXPECT_TRUE(before.contains(QStringLiteral("Состояние телевизора: запрашивается")))
      << before.join(" | ").toStdString();
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  sim::TFaults faults;
  c.Faults(faults);
  A.SetFaults(faults);
  A.Update([&](sim::TDeviceModel& m) { m.TvIgnoresController = c.TelevisionTakesNoCommand; });
  A.ClearRequests();

  // Pressed while the controller may be busy with a tick's refresh: the switch is sent by the
  // next tick then, and the old state goes from that moment.
  Press(u'Ч');
  QStringList seen;
  ASSERT_TRUE(
      SeeStatus(QStringLiteral("Команда отправлена устройству: включение телевизора"), seen))
      << seen.join(" | ").toStdString();
  seen.clear();
  ASSERT_TRUE(SeeStatus(c.Final, seen)) << seen.join(" | ").toStdString();
  EXPECT_FALSE(seen.mid(0, seen.size() - 1).contains(kOff)) << seen.join(" | ").toStdString();
  EXPECT_GE(StateAsksAfterTheSwitch(A), 1u);
  const QString asking = QStringLiteral("Состояние телевизора: запрашивается");
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const QString& Text) {
    return Text.endsWith(asking);
  })) << seen.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TTelevisionSwitch,
    ::testing::Values(
        TSwitchCase{"Answering", [](sim::TFaults&) {}, QStringLiteral("Телевизор включён")},
        TSwitchCase{"SlowToAnswerForTheTelevision",
                    [](sim::TFaults& f) {
                      f.LateBy = [](const TBytes& R) { return AsksTheTelevision(R) ? 700u : 0u; };
                    },
                    QStringLiteral("Телевизор включён")},
        TSwitchCase{"LeavingTheStateUnanswered",
                    [](sim::TFaults& f) {
                      f.Ignore = [](const TBytes& R) {
                        return !R.empty() && R[0] == cmdGetTvPowerState;
                      };
                    },
                    QStringLiteral("Устройство не ответило на запрос состояния телевизора")},
        TSwitchCase{
            "TakingNoSwitch",
            [](sim::TFaults& f) {
              f.Ignore = [](const TBytes& R) { return !R.empty() && R[0] == cmdSetTvPower; };
            },
            QStringLiteral(
                "Устройство не подтвердило включение телевизора. Телевизор не включился. ") +
                kOff},
        // The switch is acknowledged, the television stays off: the new answer says so.
        TSwitchCase{"WhoseTelevisionTakesNoCommand", [](sim::TFaults&) {},
                    QStringLiteral("Телевизор не включился. ") + kOff, true}),
    [](const ::testing::TestParamInfo<TSwitchCase>& Info) { return Info.param.Name; });

// The television still switching when first asked is asked again until it reports where it
// went; Выключить afterwards starts over from the state it reports then.
TEST_F(TTelevision, ASwitchingTelevisionIsAskedAgainUntilItSettles) {
  A.Update([](sim::TDeviceModel& m) {
    m.TvPowerState = tvOn;
    m.TvSwitchTime = std::chrono::milliseconds(2500);
  });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->TickTimer()->start();
  Press(u'К');
  QStringList seen;
  ASSERT_TRUE(SeeStatus(QStringLiteral("Телевизор выключен"), seen))
      << seen.join(" | ").toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("Состояние телевизора: В процессе выключения")))
      << seen.join(" | ").toStdString();
  EXPECT_GE(StateAsksAfterTheSwitch(A), 2u);
  EXPECT_FALSE(seen.contains(QStringLiteral("Состояние телевизора: Включен")));
}

// The drift of a clock read as Text shows it ("… +40 с"), or nothing for a text without one.
std::optional<int> DriftIn(const QString& Text) {
  static const QRegularExpression drift(QStringLiteral(" ([+-]?\\d+) с$"));
  const QRegularExpressionMatch match = drift.match(Text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

// Синхронизировать by its key, against a device whose clock runs 40 s ahead: the drift shows
// beside the button, and a screen reader hears it with the clock on the button; the status bar
// says the command went out, then its outcome with the drift the clock read back shows: set
// (near 0 s), or, for a device that acknowledges the time and keeps its clock, not set.
TEST_F(TTelevision, DisplaySyncingTheClockEndsOnItsOutcomeWithTheDriftReadBack) {
  struct TCase {
    const char* Name;
    bool Forgets;
    QString Outcome;  // the status text before its drift
    int Least;        // the drift it shows, in seconds, at least and at most
    int Most;
  };
  const TCase cases[] = {
      {"taking the time", false, QStringLiteral("Часы устройства установлены: расхождение"), -2, 0},
      {"keeping its clock", true, QStringLiteral("Часы устройства не установлены: расхождение"), 38,
       40},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    A.Update([](sim::TDeviceModel& m) { m.ClockOffset = std::chrono::seconds(40); });
    sim::TFaults faults;
    if (c.Forgets) {
      faults.Forget = [](const TBytes& R) { return !R.empty() && R[0] == cmdSetCurrentTime; };
    }
    A.SetFaults(faults);
    ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
    W->TickTimer()->start();
    ASSERT_TRUE(test::WaitUntil([&] {
      const std::optional<int> drift = DriftIn(W->DriftLabel->text());
      return drift && *drift >= 38 && *drift <= 40;
    })) << W->DriftLabel->text().toStdString();
    ASSERT_TRUE(W->DriftLabel->text().startsWith(QStringLiteral("расхождение с часами ПК: +")));
    const QString description = W->SyncClockButton->accessibleDescription();
    EXPECT_TRUE(description.startsWith(QStringLiteral("Время устройства ")))
        << description.toStdString();
    const std::optional<int> heard = DriftIn(description);
    EXPECT_TRUE(heard && *heard >= 38 && *heard <= 40) << description.toStdString();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(W->SyncClockButton);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(
        button->text(QAccessible::Description).startsWith(QStringLiteral("Время устройства ")));

    QStringList seen;
    Press(u'Х');
    ASSERT_TRUE(SeeStatus(QStringLiteral("Команда отправлена устройству: установка часов"), seen))
        << seen.join(" | ").toStdString();
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          if (seen.back() != W->StatusText()) seen << W->StatusText();
          return W->StatusText().startsWith(c.Outcome);
        },
        40000))
        << seen.join(" | ").toStdString();
    const std::optional<int> drift = DriftIn(W->StatusText());
    ASSERT_TRUE(drift) << W->StatusText().toStdString();
    EXPECT_GE(*drift, c.Least) << W->StatusText().toStdString();
    EXPECT_LE(*drift, c.Most) << W->StatusText().toStdString();
    EXPECT_EQ(A.Model().LastSetClock.has_value(), true);
    W.reset();
    A.SetFaults({});
  }
}

// The English window says the same in English.
TEST_F(TTelevision, TheEnglishWindowTellsTheSwitchAndTheStateInEnglish) {
  struct TRussianAfter {
    ~TRussianAfter() { UseLanguage(TLanguage::Russian); }
  } russianAfter;
  ASSERT_TRUE(UseLanguage(TLanguage::English));
  A.Update([](sim::TDeviceModel& m) { m.TvPowerState = tvOff; });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->TickTimer()->start();
  Press(u'N');
  QStringList seen;
  ASSERT_TRUE(SeeStatus(QStringLiteral("The television is on"), seen))
      << seen.join(" | ").toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("Sent to the device: switching the television on")))
      << seen.join(" | ").toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("Television status: being asked")))
      << seen.join(" | ").toStdString();
}

}  // namespace
}  // namespace qev
