// What the window shows after an edit: the device's value once the edit is stored, and for
// anything else the device's value again with a status-bar text naming the setting. Nothing
// made on the fields of one connection reaches the device of the next. Runs offscreen, and its
// cases marked Display also on a real X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <memory>

#include "two_devices.h"
#include "ui/language.h"

namespace qev {
namespace {

using namespace std::chrono_literals;

// Ticks as fast as the test loops; the television is off on both devices.
class TWindowOutcomes : public test::TTwoDevices {
 protected:
  TWindowOutcomes() : TTwoDevices({}) {}
  void SetUp() override {
    TTwoDevices::SetUp();
    for (sim::TDeviceSimulator* device : {&A, &B}) {
      device->Update([](sim::TDeviceModel& m) { m.TvPowerState = tvOff; });
    }
  }
};

// The device never acknowledges Monday's write: the field shows the device's value again,
// marked, and the status bar names Monday until something else replaces it.
TEST_F(TWindowOutcomes, DisplayARefusedWriteShowsTheDeviceValueAndNamesTheDay) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  DeafA.Set([](const TBytes& R) { return R[0] == cmdSetOnOffTime; }, {});
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:15"));
  test::TabAway();
  const QString refused = QStringLiteral("Устройство не подтвердило запись: Пн");
  ASSERT_TRUE(TickUntil([&] { return W->StatusText() == refused; }))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("06:00:00"));
  EXPECT_TRUE(W->Days[1].PowerOn->property("refused").toBool());
  EXPECT_FALSE(W->Days[1].PowerOn->toolTip().isEmpty());
  for (int tick = 0; tick < 3; ++tick) W->Tick();
  EXPECT_EQ(W->StatusText(), refused) << "the text stays until another replaces it";
  EXPECT_EQ(A.Model().Schedule[1].On.Hour, 6);
}

// The device acknowledges Monday's write and keeps what it held: the window judges the write
// by its read-back, so the field shows the device's value, marked refused, and the status bar
// names Monday; the next edit of Monday is an edit again, not "unchanged".
TEST_F(TWindowOutcomes, DisplayAnAcknowledgedWriteTheDeviceDidNotStoreIsShownRefused) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  sim::TFaults forget;
  forget.Forget = [](const std::vector<std::uint8_t>& R) {
    return !R.empty() && R[0] == cmdSetOnOffTime;
  };
  A.SetFaults(forget);
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:15"));
  test::TabAway();
  const QString refused = QStringLiteral("Устройство приняло, но не сохранило запись: Пн");
  ASSERT_TRUE(TickUntil([&] { return W->StatusText() == refused; }))
      << W->StatusText().toStdString();
  ASSERT_TRUE(TickUntil([&] {
    return W->Days[1].PowerOn->currentText() == QStringLiteral("06:00:00");
  })) << W->Days[1].PowerOn->currentText().toStdString();
  EXPECT_TRUE(W->Days[1].PowerOn->property("refused").toBool());
  EXPECT_FALSE(W->Days[1].PowerOn->property("unconfirmed").toBool());
  EXPECT_EQ(A.Model().Schedule[1].On.Hour, 6);
  A.SetFaults({});
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:15"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] {
    return A.Model().Schedule[1].On.Minute == 15 &&
           W->Days[1].PowerOn->currentText() == QStringLiteral("07:15:00");
  })) << W->StatusText().toStdString();
  EXPECT_FALSE(W->Days[1].PowerOn->property("refused").toBool());
}

// A device holding Monday's on-time as 25:00:00 is connected: the field shows the time as held
// and says it is impossible, marked; a time the user types over it is written and mends it.
TEST_F(TWindowOutcomes, DisplayAnImpossibleTimeIsShownMarkedAndCanBeOverwritten) {
  A.Update([](sim::TDeviceModel& m) { m.Schedule[1].On.Hour = 25; });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->Tick();
  EXPECT_EQ(W->StatusText(), Connected);
  QComboBox* monday = W->Days[1].PowerOn;
  EXPECT_EQ(monday->currentText(), QStringLiteral("25:00:00 — недопустимое значение в устройстве"));
  EXPECT_TRUE(monday->property("impossible").toBool());
  EXPECT_FALSE(monday->toolTip().isEmpty());
  EXPECT_EQ(monday->accessibleDescription(), monday->toolTip());
  EXPECT_FALSE(W->Days[2].PowerOn->property("impossible").toBool());
  test::TypeInto(monday, QStringLiteral("7:00"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] {
    return A.Model().Schedule[1].On.Hour == 7 &&
           monday->currentText() == QStringLiteral("07:00:00");
  })) << monday->currentText().toStdString()
      << " " << W->StatusText().toStdString();
  EXPECT_FALSE(monday->property("impossible").toBool());
  EXPECT_TRUE(monday->toolTip().isEmpty());
}

// Monday's edit goes out and the device goes silent before it answers: once it is back, the
// new connection's value shows unmarked, and the status bar names the lost connection's edit as
// unconfirmed only when that device does not hold it (it stored 7:15; holding 7:15, it ignored
// 7:45). Each case is a test of its own, so that their waits for the silence pass side by side.
struct TLostEdit {
  const char* Name;
  const char* Typed;
  bool Stores;
  bool Named;
};

void PrintTo(const TLostEdit& Case, std::ostream* Out) { *Out << Case.Name; }

class TWindowLostEdit : public TWindowOutcomes, public ::testing::WithParamInterface<TLostEdit> {};

TEST_P(TWindowLostEdit, AfterAReconnectAFieldShowsWhatTheDeviceReportsUnmarked) {
  const TLostEdit& c = GetParam();
  if (!c.Stores) {
    A.Update([](sim::TDeviceModel& m) { m.Schedule[1].On = TSwitchTime(true, 7, 15); });
  }
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  const std::uint32_t connections = W->Control()->GetConnectionCount();
  auto written = std::make_shared<std::atomic<bool>>(false);
  sim::TFaults silentAfterWrite;
  silentAfterWrite.Ignore = [written, stores = c.Stores](const std::vector<std::uint8_t>& R) {
    if (!R.empty() && R[0] == cmdSetOnOffTime && !*written) {
      *written = true;
      return !stores;
    }
    return written->load();
  };
  silentAfterWrite.Mute = [](const std::vector<std::uint8_t>& R) {
    return !R.empty() && R[0] == cmdSetOnOffTime;
  };
  A.SetFaults(silentAfterWrite);
  test::TypeInto(W->Days[1].PowerOn, QString::fromLatin1(c.Typed));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] { return W->Control()->GetState() != stConnected; }))
      << W->StatusText().toStdString();
  EXPECT_EQ(A.Model().Schedule[1].On.Minute, 15);
  A.SetFaults({});
  ASSERT_TRUE(TickUntil([&] {
    return W->Control()->GetConnectionCount() > connections &&
           W->StatusText().startsWith(Connected) &&
           W->Days[1].PowerOn->currentText() == QStringLiteral("07:15:00");
  })) << W->StatusText().toStdString();
  for (int tick = 0; tick < 3; ++tick) W->Tick();
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("07:15:00"));
  EXPECT_FALSE(W->Days[1].PowerOn->property("refused").toBool());
  EXPECT_FALSE(W->Days[1].PowerOn->property("unconfirmed").toBool());
  EXPECT_EQ(W->StatusText().contains(QStringLiteral("Пн")), c.Named)
      << W->StatusText().toStdString();
  if (c.Named) {
    EXPECT_TRUE(W->StatusText().contains(QStringLiteral("не подтверждена: Пн")))
        << W->StatusText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, TWindowLostEdit,
                         ::testing::Values(TLostEdit{"Stored", "7:15", true, false},
                                           TLostEdit{"Ignored", "7:45", false, true}),
                         [](const ::testing::TestParamInfo<TLostEdit>& Info) {
                           return Info.param.Name;
                         });

// The English window names what the device did not take, marks the field and shows the
// television's state in English, as it does its own captions.
TEST_F(TWindowOutcomes, TheEnglishWindowNamesARefusedWriteInEnglish) {
  struct TRussianAfter {
    ~TRussianAfter() { UseLanguage(TLanguage::Russian); }
  } russianAfter;
  ASSERT_TRUE(UseLanguage(TLanguage::English));
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::Click(W->TvStatusButton);
  ASSERT_TRUE(TickUntil([&] {
    return W->StatusText() == QStringLiteral("Television status: Off");
  })) << W->StatusText().toStdString();
  DeafA.Set([](const TBytes& R) { return R[0] == cmdSetOnOffTime; }, {});
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:15"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] {
    return W->StatusText() == QStringLiteral("The device did not confirm the write: Mo");
  })) << W->StatusText().toStdString();
  // Once the device's value is read again (a lost read-back marks it unknown until then), the
  // field shows it, marked as an edit the device did not take.
  ASSERT_TRUE(TickUntil([&] {
    return W->Control()->GetState() == stConnected &&
           !W->Days[1].PowerOn->property("unconfirmed").toBool() &&
           W->Days[1].PowerOn->currentText() == QStringLiteral("06:00:00");
  }));
  EXPECT_EQ(W->Days[1].PowerOn->toolTip(),
            QStringLiteral("The device did not take the change; the device's value is shown"));
}

// The line fails while Monday's edit waits for its acknowledgement: the loss and the lost
// edit are both named, and the field shows the device's value again.
TEST_F(TWindowOutcomes, DisplayALossWithAnEditWaitingNamesTheEdit) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  sim::TFaults slow;
  slow.DelayMs = 400;
  A.SetFaults(slow);
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("9:09"));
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
    return W->Days[1].PowerOn->currentText() == QStringLiteral("06:00:00");
  })) << W->Days[1].PowerOn->currentText().toStdString();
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
  test::Click(W->TvStatusButton);
  ASSERT_TRUE(test::WaitUntil([&] { return Asked(A, cmdGetTvPowerState); }));
  test::TypeInto(W->DailyPowerOffField, QStringLiteral("23:00"));
  test::TypeInto(W->Days[2].PowerOn, QStringLiteral("8:00"));
  A.Unplug();
  const QString notSent =
      QStringLiteral("Изменение не отправлено устройству: Пн, Вт, Ср, Чт, Пт, Сб, Вс");
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().endsWith(notSent); }))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->Days[2].PowerOff->currentText(), QStringLiteral("Не выкл."))
      << "the last device value";
  test::TypeInto(W->PortField, QString::fromStdString(B.Path()));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().startsWith(Connected); }))
      << W->StatusText().toStdString();
  // A field still being typed into keeps its text; one that lost the focus (the platform may
  // not have made the window active) shows the new device and is named as not sent.
  const bool typing = W->Days[2].PowerOn->hasFocus();
  EXPECT_EQ(W->Days[2].PowerOn->currentText(),
            typing ? QStringLiteral("8:00") : QStringLiteral("06:00:00"));
  EXPECT_EQ(W->DailyPowerOffField->currentText(), QString());
  // Nothing of it goes out later either: a queued edit would be posted by the first tick that
  // finds the mailbox free, before that tick's refresh; two such refreshes answered by B.
  test::TabAway();
  std::size_t writes = 0;
  ASSERT_TRUE(TickPastQueuedEdits(B, writes));
  EXPECT_EQ(writes, 0u);
  EXPECT_EQ(B.Model().Schedule[2].On.Hour, 6);
  EXPECT_FALSE(B.Model().Schedule[1].Off.Enabled);
}

// The controller reconnects to another device between two ticks: an edit made on the old
// fields is refused, nothing reaches the new device, and the next tick shows the new device.
TEST_F(TWindowOutcomes, AnEditOnTheFieldsOfAPreviousDeviceReachesNoDevice) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  const std::uint64_t posted = W->Control()->RequestsPosted();
  test::TypeInto(W->Days[1].PowerOff, QStringLiteral("22:30"));
  test::TabAway();
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_EQ(W->Control()->RequestsPosted(), posted);
  EXPECT_EQ(Writes(B), 0u) << "not on the fields of the previous device";
  EXPECT_EQ(Writes(A), 0u);
  W->Tick();
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("09:00:00"));
  EXPECT_EQ(W->Days[1].PowerOff->currentText(), QStringLiteral("Не выкл."));
  EXPECT_FALSE(B.Model().Schedule[1].Off.Enabled);
}

// A television status asked on the previous connection is never shown on the next.
TEST_F(TWindowOutcomes, ATelevisionStatusOfThePreviousConnectionIsNotShown) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::Click(W->TvStatusButton);
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  for (int tick = 0; tick < 6; ++tick) {
    W->Tick();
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
  test::TypeInto(W->Days[2].PowerOn, QStringLiteral("8:30"));
  test::TabAway();
  QStringList seen;
  ASSERT_TRUE(TickUntil(
      [&] {
        seen << W->StatusText();
        return W->Control()->GetState() == stConnectionLost;
      },
      60000));
  W->Tick();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& Text) {
    return Text.contains(QStringLiteral("запись: Вт")) ||
           Text.contains(QStringLiteral("запись не подтверждена: Вт"));
  })) << seen.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(W->Days[2].PowerOn->property("refused").toBool() ||
              W->Days[2].PowerOn->property("unconfirmed").toBool());
  EXPECT_EQ(A.Model().Schedule[2].On.Hour, 8) << "the device took it";
  DeafA.Clear();
  ASSERT_TRUE(TickUntil([&] {
    return W->StatusText().startsWith(QStringLiteral("Установлено соединение")) &&
           W->Days[2].PowerOn->currentText() == QStringLiteral("08:30:00");
  })) << W->StatusText().toStdString();
  EXPECT_FALSE(W->Days[2].PowerOn->property("unconfirmed").toBool());
}

// A clock sync pressed while a television status holds the controller is sent once the
// controller is free; one still waiting when the connection is lost is named as not sent, and
// the status request cut off by the loss is named as not confirmed.
TEST_F(TWindowOutcomes, ACommandPressedWhileBusyIsSentLaterOrNamed) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  const auto asked = [&](std::uint8_t Code) { return Asked(A, Code); };
  sim::TFaults slow;
  slow.DelayMs = 1500;
  A.SetFaults(slow);
  test::Click(W->TvStatusButton);
  ASSERT_TRUE(test::WaitUntil([&] { return asked(cmdGetTvPowerState); }));
  ASSERT_FALSE(W->Control()->MailboxFree());
  test::Click(W->SyncClockButton);
  EXPECT_TRUE(TickUntil([&] { return asked(cmdSetCurrentTime); })) << "the sync was never sent";
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));

  slow.DelayMs = 5000;
  A.SetFaults(slow);
  A.ClearRequests();
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  test::Click(W->TvStatusButton);
  ASSERT_TRUE(test::WaitUntil([&] { return asked(cmdGetTvPowerState); }, 30000));
  test::Click(W->SyncClockButton);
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
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:15"));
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
  W->Tick();
  ASSERT_FALSE(W->ClockLabel->text().isEmpty());
  DeafA.Set([](const TBytes& R) { return R[0] == cmdGetCurrentTime; }, {});
  EXPECT_TRUE(TickUntil([&] { return W->ClockLabel->text().isEmpty(); }))
      << W->ClockLabel->text().toStdString();
  EXPECT_NE(W->ClockLabel->palette().color(W->ClockLabel->backgroundRole()), QColor(128, 128, 0));
  DeafA.Clear();
  EXPECT_TRUE(TickUntil([&] { return !W->ClockLabel->text().isEmpty(); }));
}

// The wheel over a combo without the keyboard focus changes nothing and writes nothing; with
// the focus it picks the next entry.
TEST_F(TWindowOutcomes, TheWheelMovesOnlyTheFocusedCombo) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->SyncClockButton->setFocus();
  const auto wheel = [&](QComboBox* Combo) {
    const QPointF at(Combo->width() / 2.0, Combo->height() / 2.0);
    QWheelEvent event(at, Combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Combo, &event);
  };
  const int before = W->CecAddressField->currentIndex();
  for (int notch = 0; notch < 3; ++notch) wheel(W->CecAddressField);
  wheel(W->Days[2].PowerOn);
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_EQ(W->CecAddressField->currentIndex(), before);
  EXPECT_FALSE(W->CecAddressField->hasFocus());
  EXPECT_EQ(W->Days[2].PowerOn->currentText(), QStringLiteral("06:00:00"));
  EXPECT_EQ(Writes(A), 0u);

  // On the focused list each notch moves the choice; the choice is written once, as the field
  // is left.
  W->CecAddressField->setFocus();
  wheel(W->CecAddressField);
  wheel(W->CecAddressField);
  EXPECT_EQ(W->CecAddressField->currentIndex(), before + 2);
  // A write would have been posted by the notch itself, or queued for the next tick.
  ASSERT_TRUE(test::WorkerIdle(*W));
  const std::size_t early = Writes(A);
  std::size_t writes = 0;
  ASSERT_TRUE(TickPastQueuedEdits(A, writes));
  EXPECT_EQ(early + writes, 0u);
  test::TabAway();
  ASSERT_TRUE(test::WaitUntil([&] { return Writes(A) == 1; }));
  EXPECT_EQ(FirstCecWrite(A), (TBytes{cmdSetCecParams, static_cast<std::uint8_t>(before + 3), 1}));
}

}  // namespace
}  // namespace qev
