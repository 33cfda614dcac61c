// What the window shows after an edit: the device's value once the edit is stored, and for
// anything else the device's value again with a status-bar text naming the setting. Nothing
// made on the fields of one connection reaches the device of the next. Runs offscreen, and its
// cases marked Display also on a real X server.
#include <gtest/gtest.h>
#include <algorithm>

#include <QApplication>
#include <QWheelEvent>
#include <memory>

#include "control/qev_control.h"
#include "deafness.h"
#include "sim/device_simulator.h"
#include "ui/language.h"
#include "ui/main.h"
#include "ui_support.h"

namespace qev {
namespace {

using TBytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const QString Connected = QStringLiteral("Установлено соединение с устройством");

TScheduleDay Day(std::uint8_t Day, std::uint8_t OnHour) {
  TScheduleDay d;
  d.DayOfWeek = Day;
  d.OnEnabled = 1;
  d.OnHour = OnHour;
  return d;
}

class TWindowOutcomes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (sim::TDeviceSimulator* device : {&A, &B}) {
      device->Update([&](sim::TDeviceModel& m) {
        for (std::uint8_t d = 0; d < 7; ++d) m.Schedule[d] = Day(d, 6);
        m.LogicalAddress = 4;
        m.HdmiInput = 1;
        m.TvPowerState = tvOff;
      });
    }
    B.Update([](sim::TDeviceModel& m) { m.Schedule[1] = Day(1, 9); });
  }

  void OpenAndConnect() {
    W = std::make_unique<TfMain>(test::FixedPorts({A.ListedName(), B.ListedName()}));
    W->tmr_update->stop();
    W->show();
    // A display without a window manager activates nothing by itself.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    W->cbbAdapterPort->setEditText(QString::fromStdString(A.Path()));
    W->btn_DeviceConnect->click();
    ASSERT_TRUE(test::TickWhenConnected(*W));
    A.ClearRequests();
  }
  // Connects the controller to B without a tick of the window: the window still shows A.
  void ReconnectBehindTheWindow() {
    const std::uint32_t before = W->Control()->GetConnectionCount();
    ASSERT_TRUE(W->Control()->Connect(B.Path()));
    ASSERT_TRUE(test::WaitUntil([&] {
      return W->Control()->GetConnectionCount() == before + 1 &&
             W->Control()->GetState() == stConnected;
    }));
    B.ClearRequests();
  }
  bool TickUntil(const std::function<bool()>& Done, int TimeoutMs = 30000) {
    return test::WaitUntil(
        [&] {
          W->tmr_updateTimer();
          return Done();
        },
        TimeoutMs);
  }
  static std::size_t Writes(sim::TDeviceSimulator& Device) {
    std::size_t n = 0;
    for (const TBytes& r : Device.Requests()) {
      if (!r.empty() && (r[0] == cmdSetOnOffTime || r[0] == cmdSetCecParams)) ++n;
    }
    return n;
  }

  sim::TDeviceSimulator A;
  sim::TDeviceSimulator B;
  test::TDeafness DeafA{A};
  std::unique_ptr<TfMain> W;
};

// The device never acknowledges Monday's write: the field shows the device's value again,
// marked, and the status bar names Monday until something else replaces it.
TEST_F(TWindowOutcomes, DisplayARefusedWriteShowsTheDeviceValueAndNamesTheDay) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  DeafA.Set([](const TBytes& R) { return R[0] == cmdSetOnOffTime; }, {});
  test::TypeInto(W->cbb_day0_power_on_time, QStringLiteral("7:15"));
  test::TabAway();
  const QString refused = QStringLiteral("Устройство не подтвердило запись: Пн");
  ASSERT_TRUE(TickUntil([&] { return W->StatusText() == refused; }))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->cbb_day0_power_on_time->currentText(), QStringLiteral("06:00:00"));
  EXPECT_TRUE(W->cbb_day0_power_on_time->property("refused").toBool());
  EXPECT_FALSE(W->cbb_day0_power_on_time->toolTip().isEmpty());
  for (int tick = 0; tick < 3; ++tick) W->tmr_updateTimer();
  EXPECT_EQ(W->StatusText(), refused) << "the text stays until another replaces it";
  EXPECT_EQ(A.Model().Schedule[1].OnHour, 6);
}

// The English window names what the device did not take, marks the field and shows the
// television's state in English, as it does its own captions.
TEST_F(TWindowOutcomes, TheEnglishWindowNamesARefusedWriteInEnglish) {
  struct TRussianAfter {
    ~TRussianAfter() { UseLanguage(TLanguage::Russian); }
  } russianAfter;
  ASSERT_TRUE(UseLanguage(TLanguage::English));
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->btn_TVGetStatus->click();
  ASSERT_TRUE(TickUntil([&] {
    return W->StatusText() == QStringLiteral("Television status: Off");
  })) << W->StatusText().toStdString();
  DeafA.Set([](const TBytes& R) { return R[0] == cmdSetOnOffTime; }, {});
  test::TypeInto(W->cbb_day0_power_on_time, QStringLiteral("7:15"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] {
    return W->StatusText() == QStringLiteral("The device did not confirm the write: Mo");
  })) << W->StatusText().toStdString();
  // Once the device's value is read again (a lost read-back marks it unknown until then), the
  // field shows it, marked as an edit the device did not take.
  ASSERT_TRUE(TickUntil([&] {
    return W->Control()->GetState() == stConnected &&
           !W->cbb_day0_power_on_time->property("unconfirmed").toBool() &&
           W->cbb_day0_power_on_time->currentText() == QStringLiteral("06:00:00");
  }));
  EXPECT_EQ(W->cbb_day0_power_on_time->toolTip(),
            QStringLiteral("The device did not take the change; the device's value is shown"));
}

// The line fails while Monday's edit waits for its acknowledgement: the loss and the lost
// edit are both named, and the field shows the device's value again.
TEST_F(TWindowOutcomes, DisplayALossWithAnEditWaitingNamesTheEdit) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  sim::TFaults slow;
  slow.DelayMs = 400;
  A.SetFaults(slow);
  test::TypeInto(W->cbb_day0_power_on_time, QStringLiteral("9:09"));
  test::TabAway();
  ASSERT_TRUE(test::WaitUntil([&] { return Writes(A) > 0; }));
  A.Unplug();
  ASSERT_TRUE(TickUntil([&] {
    return W->StatusText().contains(QStringLiteral("запись не подтверждена: Пн"));
  })) << W->StatusText().toStdString();
  EXPECT_TRUE(W->StatusText().startsWith(QStringLiteral("Связь с устройством потеряна")))
      << W->StatusText().toStdString();
  // The field shows the device's value again once the drop has reached it.
  EXPECT_TRUE(TickUntil([&] {
    return W->cbb_day0_power_on_time->currentText() == QStringLiteral("06:00:00");
  })) << W->cbb_day0_power_on_time->currentText().toStdString();
}

// Text typed and not left when the connection goes is not sent to the next device, and the
// status bar says so from the loss on; at the new connection the daily column empties.
TEST_F(TWindowOutcomes, TextTypedDuringALossIsNamedAsNotSent) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // A television status request to a slow device holds the mailbox, so that the week the
  // daily field sends when it is left waits in the window, whatever the machine's pace.
  sim::TFaults slow;
  slow.DelayMs = 5000;
  A.SetFaults(slow);
  W->btn_TVGetStatus->click();
  ASSERT_TRUE(test::WaitUntil([&] {
    for (const TBytes& r : A.Requests()) {
      if (!r.empty() && r[0] == cmdGetTvPowerState) return true;
    }
    return false;
  }));
  test::TypeInto(W->cbbPowerOffTime, QStringLiteral("23:00"));
  test::TypeInto(W->cbb6, QStringLiteral("8:00"));
  A.Unplug();
  const QString notSent =
      QStringLiteral("Изменение не отправлено устройству: Пн, Вт, Ср, Чт, Пт, Сб, Вс");
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().endsWith(notSent); }))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->cbb7->currentText(), QStringLiteral("Не выкл.")) << "the last device value";
  W->cbbAdapterPort->setEditText(QString::fromStdString(B.Path()));
  W->btn_DeviceConnect->click();
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().startsWith(Connected); }))
      << W->StatusText().toStdString();
  // A field still being typed into keeps its text; one that lost the focus (the platform may
  // not have made the window active) shows the new device and is named as not sent.
  const bool typing = W->cbb6->hasFocus();
  EXPECT_EQ(W->cbb6->currentText(), typing ? QStringLiteral("8:00") : QStringLiteral("06:00:00"));
  EXPECT_EQ(W->cbbPowerOffTime->currentText(), QString());
  // Nothing of it goes out later either: a queued edit would be posted by the first tick that
  // finds the mailbox free, before that tick's refresh; two such refreshes answered by B.
  test::TabAway();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }, 30000));
    B.ClearRequests();
    W->tmr_updateTimer();
    ASSERT_TRUE(test::WaitUntil([&] {
      for (const TBytes& r : B.Requests()) {
        if (!r.empty() && r[0] == cmdGetDeviceStatus) return true;
      }
      return false;
    }));
    EXPECT_EQ(Writes(B), 0u) << "round " << round;
  }
  EXPECT_EQ(B.Model().Schedule[2].OnHour, 6);
  EXPECT_EQ(B.Model().Schedule[1].OffEnabled, 0);
}

// The controller reconnects to another device between two ticks: an edit made on the old
// fields is refused, nothing reaches the new device, and the next tick shows the new device.
TEST_F(TWindowOutcomes, AnEditOnTheFieldsOfAPreviousDeviceReachesNoDevice) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  test::TypeInto(W->cbb_day0_power_off_time, QStringLiteral("22:30"));
  test::TabAway();
  QTest::qWait(300);
  EXPECT_EQ(Writes(B), 0u) << "not on the fields of the previous device";
  EXPECT_EQ(Writes(A), 0u);
  W->tmr_updateTimer();
  EXPECT_EQ(W->cbb_day0_power_on_time->currentText(), QStringLiteral("09:00:00"));
  EXPECT_EQ(W->cbb_day0_power_off_time->currentText(), QStringLiteral("Не выкл."));
  EXPECT_EQ(B.Model().Schedule[1].OffEnabled, 0);
}

// A television status asked on the previous connection is never shown on the next.
TEST_F(TWindowOutcomes, ATelevisionStatusOfThePreviousConnectionIsNotShown) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->btn_TVGetStatus->click();
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  for (int tick = 0; tick < 6; ++tick) {
    W->tmr_updateTimer();
    EXPECT_FALSE(W->StatusText().contains(QStringLiteral("Состояние телевизора")))
        << "tick " << tick << ": " << W->StatusText().toStdString();
  }
}

// A write neither acknowledged nor read back, which the device took, by a device that stays
// silent: the day is named and its field marked, and the connection ends once the silence
// passes its bound (within the write's read-back, or at a refresh just after it: which one
// depends on how long the reads took); once the device answers again, the window connects, and
// the field shows what the device holds, no longer marked as unknown.
TEST_F(TWindowOutcomes, AValueTheDeviceMayHoldIsMarkedUntilReadAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  DeafA.Set({}, [](const TBytes&) { return true; });
  test::TypeInto(W->cbb6, QStringLiteral("8:30"));
  test::TabAway();
  QStringList seen;
  ASSERT_TRUE(TickUntil(
      [&] {
        seen << W->StatusText();
        return W->Control()->GetState() == stConnectionLost;
      },
      60000));
  W->tmr_updateTimer();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& Text) {
    return Text.contains(QStringLiteral("запись: Вт")) ||
           Text.contains(QStringLiteral("запись не подтверждена: Вт"));
  })) << seen.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(W->cbb6->property("refused").toBool() || W->cbb6->property("unconfirmed").toBool());
  EXPECT_EQ(A.Model().Schedule[2].OnHour, 8) << "the device took it";
  DeafA.Clear();
  ASSERT_TRUE(TickUntil([&] {
    return W->StatusText().startsWith(QStringLiteral("Установлено соединение")) &&
           W->cbb6->currentText() == QStringLiteral("08:30:00");
  })) << W->StatusText().toStdString();
  EXPECT_FALSE(W->cbb6->property("unconfirmed").toBool());
}

// A clock sync pressed while a television status holds the controller is sent once the
// controller is free; one still waiting when the connection is lost is named as not sent, and
// the status request cut off by the loss is named as not confirmed.
TEST_F(TWindowOutcomes, ACommandPressedWhileBusyIsSentLaterOrNamed) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  const auto asked = [&](std::uint8_t Code) {
    for (const TBytes& r : A.Requests()) {
      if (!r.empty() && r[0] == Code) return true;
    }
    return false;
  };
  sim::TFaults slow;
  slow.DelayMs = 1500;
  A.SetFaults(slow);
  W->btn_TVGetStatus->click();
  ASSERT_TRUE(test::WaitUntil([&] { return asked(cmdGetTvPowerState); }));
  ASSERT_FALSE(W->Control()->MailboxFree());
  W->btn_TimeSync->click();
  EXPECT_TRUE(TickUntil([&] { return asked(cmdSetCurrentTime); })) << "the sync was never sent";
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));

  slow.DelayMs = 5000;
  A.SetFaults(slow);
  A.ClearRequests();
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  W->btn_TVGetStatus->click();
  ASSERT_TRUE(test::WaitUntil([&] { return asked(cmdGetTvPowerState); }, 30000));
  W->btn_TimeSync->click();
  A.Unplug();
  bool namedWaiting = false;
  bool namedCutOff = false;
  EXPECT_TRUE(TickUntil([&] {
    const QString text = W->StatusText();
    namedWaiting |=
        text.contains(QStringLiteral("Команда не отправлена устройству: установка часов"));
    namedCutOff |= text.contains(
        QStringLiteral("Связь прервалась, команда не подтверждена: запрос состояния телевизора"));
    return namedWaiting && namedCutOff;
  })) << W->StatusText().toStdString();
  EXPECT_FALSE(asked(cmdSetCurrentTime));
}

// While the device leaves Monday's write unanswered and it is sent again, the status bar says
// so; the outcome follows once the attempts are over.
TEST_F(TWindowOutcomes, AWriteSentAgainIsNamedWhileItWaits) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  DeafA.Set([](const TBytes& R) { return R[0] == cmdSetOnOffTime; }, {});
  test::TypeInto(W->cbb_day0_power_on_time, QStringLiteral("7:15"));
  test::TabAway();
  EXPECT_TRUE(TickUntil([&] {
    return W->StatusText() == QStringLiteral("Устройство не отвечает, отправляется снова: Пн");
  })) << W->StatusText().toStdString();
  EXPECT_TRUE(TickUntil([&] {
    return W->StatusText() == QStringLiteral("Устройство не подтвердило запись: Пн");
  })) << W->StatusText().toStdString();
}

// A clock the device no longer reports is not shown as the device's: once its reading is
// stale the label is empty and carries no drift colour, and it comes back with the next read.
TEST_F(TWindowOutcomes, AClockThatWasNotReadIsNotShown) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->tmr_updateTimer();
  ASSERT_FALSE(W->lbl_Time->text().isEmpty());
  DeafA.Set([](const TBytes& R) { return R[0] == cmdGetCurrentTime; }, {});
  EXPECT_TRUE(TickUntil([&] { return W->lbl_Time->text().isEmpty(); }))
      << W->lbl_Time->text().toStdString();
  EXPECT_NE(W->lbl_Time->palette().color(W->lbl_Time->backgroundRole()), QColor(128, 128, 0));
  DeafA.Clear();
  EXPECT_TRUE(TickUntil([&] { return !W->lbl_Time->text().isEmpty(); }));
}

// The wheel over a combo without the keyboard focus changes nothing and writes nothing; with
// the focus it picks the next entry.
TEST_F(TWindowOutcomes, TheWheelMovesOnlyTheFocusedCombo) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->btn_TimeSync->setFocus();
  const auto wheel = [&](QComboBox* Combo) {
    const QPointF at(Combo->width() / 2.0, Combo->height() / 2.0);
    QWheelEvent event(at, Combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Combo, &event);
  };
  const int before = W->cbb_LogicalAddr->currentIndex();
  for (int notch = 0; notch < 3; ++notch) wheel(W->cbb_LogicalAddr);
  wheel(W->cbb6);
  QTest::qWait(300);
  EXPECT_EQ(W->cbb_LogicalAddr->currentIndex(), before);
  EXPECT_FALSE(W->cbb_LogicalAddr->hasFocus());
  EXPECT_EQ(W->cbb6->currentText(), QStringLiteral("06:00:00"));
  EXPECT_EQ(Writes(A), 0u);

  W->cbb_LogicalAddr->setFocus();
  wheel(W->cbb_LogicalAddr);
  EXPECT_EQ(W->cbb_LogicalAddr->currentIndex(), before + 1);
  ASSERT_TRUE(test::WaitUntil([&] { return Writes(A) == 1; }));
}

}  // namespace
}  // namespace qev
