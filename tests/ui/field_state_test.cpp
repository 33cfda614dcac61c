// The state of each settings field against what a user does: a typed text that is also an
// entry of the field's list, an edit made for one device and left when the window shows the
// next, a week the device did not take, the marks of what the device did not take, and a CEC
// value outside its list. Runs offscreen; its cases marked Display also on a real X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "two_devices.h"

namespace qev {
namespace {

// Each tick once the worker has taken what the last one asked, as at the timer's pace; the
// daily column's week of seven writes may take its time.
class TFieldStates : public test::TTwoDevices {
 protected:
  TFieldStates() : TTwoDevices({.WaitForFreeMailbox = true, .TickTimeoutMs = 90000}) {}
};

// A time typed into a day that is also an entry of its list: Qt says the entry was chosen once
// more as the field loses the focus. That is no new edit: the outcome of the one sent settles
// the field, refused or stored, and a stored one is not named at the next connection.
TEST_F(TFieldStates, ATypedTimeThatIsAnEntryOfTheListSettlesLikeAnyOther) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::TypeInto(W->Days[2].PowerOn, QStringLiteral("23:00"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] { return A.Model().Schedule[2].On.Hour == 23; }));
  ASSERT_TRUE(TickUntil([&] {
    return W->Days[2].PowerOn->currentText() == QStringLiteral("23:00:00");
  })) << W->Days[2].PowerOn->currentText().toStdString();
  EXPECT_FALSE(Marked(W->Days[2].PowerOn));

  DeafA.Set([](const TBytes& R) { return IsDayWrite(R, 1); }, {});
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("08:00"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().contains(QStringLiteral(": Пн")); }))
      << W->StatusText().toStdString();
  ASSERT_TRUE(TickUntil([&] {
    return W->Days[1].PowerOn->currentText() == QStringLiteral("06:00:00");
  })) << W->Days[1].PowerOn->currentText().toStdString();
  EXPECT_TRUE(W->Days[1].PowerOn->property("refused").toBool());
  EXPECT_EQ(A.Model().Schedule[1].On.Hour, 6);

  DeafA.Clear();
  W->SyncClockButton->setFocus();
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }, 30000));
  test::TypeInto(W->PortField, QString::fromStdString(B.Path()));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(TickUntil([&] {
    return W->Days[1].PowerOn->currentText() == QStringLiteral("09:00:00") &&
           W->StatusText().startsWith(Connected);
  })) << W->StatusText().toStdString();
  EXPECT_FALSE(W->StatusText().contains(QStringLiteral("не отправлено")))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->Days[2].PowerOn->currentText(), QStringLiteral("06:00:00")) << "B's Tuesday";
}

// The same through the daily column, in a week the device does not take whole: once the
// outcomes are in, every field of the grid, the focused one included, shows what the device
// holds, and each day the device did not take is marked.
TEST_F(TFieldStates, ADailyTimeThatIsAnEntryOfTheListLeavesEveryFieldShowingTheDevice) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // Ignored without the babble: no stray input is left for the days after it.
  sim::TFaults wednesday;
  wednesday.Ignore = [](const TBytes& R) { return IsDayWrite(R, 3); };
  A.SetFaults(wednesday);
  test::TypeInto(W->DailyPowerOffField, QStringLiteral("23:00"));
  test::TabAway();
  ASSERT_EQ(QApplication::focusWidget(), W->Days[1].PowerOn);
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().contains(QStringLiteral("Ср")); }))
      << W->StatusText().toStdString();
  ASSERT_TRUE(TickUntil([&] { return W->Control()->MailboxFree(); }));
  W->Tick();
  const sim::TDeviceModel device = A.Model();
  EXPECT_FALSE(device.Schedule[3].Off.Enabled);
  for (int day = 0; day < 7; ++day) {
    const TfMain::TDayRow& fields = W->Days[static_cast<std::size_t>(day)];
    EXPECT_EQ(fields.PowerOn->currentText(), QStringLiteral("06:00:00")) << day;
    const bool stored = day != 3;
    EXPECT_EQ(fields.PowerOff->currentText(),
              stored ? QStringLiteral("23:00:00") : QStringLiteral("Не выкл."))
        << day;
    EXPECT_EQ(fields.PowerOff->property("refused").toBool(), !stored) << day;
  }
}

// An edit belongs to the connection it was typed on: left, or sent from the queue, once the
// window shows another device, it reaches no device and is named as not sent.
TEST_F(TFieldStates, AnEditTypedForOneDeviceIsNeverWrittenToTheNext) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // Typed on A; the window shows B before the field is left.
  test::TypeInto(W->Days[1].PowerOff, QStringLiteral("22:30"));
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  W->Tick();
  ASSERT_TRUE(W->StatusText().startsWith(Connected)) << W->StatusText().toStdString();
  test::TabAway();
  std::size_t writes = 0;
  ASSERT_TRUE(TickPastQueuedEdits(B, writes));
  EXPECT_EQ(writes, 0u);
  EXPECT_EQ(Writes(A), 0u);
  EXPECT_TRUE(W->StatusText().contains(QStringLiteral("Изменение не отправлено устройству: Пн")))
      << W->StatusText().toStdString();
  EXPECT_TRUE(
      TickUntil([&] { return W->Days[1].PowerOff->currentText() == QStringLiteral("Не выкл."); }));
  EXPECT_TRUE(W->Days[1].PowerOff->property("refused").toBool());
}

TEST_F(TFieldStates, AnEditQueuedForOneDeviceAndFocusedAgainIsNeverWrittenToTheNext) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // A television status request to a slow device holds the mailbox: the edit is queued.
  sim::TFaults slow;
  slow.DelayMs = 1500;
  A.SetFaults(slow);
  test::Click(W->TvStatusButton);
  ASSERT_TRUE(test::WaitUntil([&] { return Asked(A, cmdGetTvPowerState); }));
  test::TypeInto(W->Days[2].PowerOn, QStringLiteral("7:45"));
  test::TabAway();
  W->Days[2].PowerOn->setFocus(Qt::MouseFocusReason);  // back into it, typing nothing
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  A.SetFaults({});
  W->Tick();
  std::size_t writes = 0;
  ASSERT_TRUE(TickPastQueuedEdits(B, writes));
  EXPECT_EQ(writes, 0u);
  EXPECT_EQ(B.Model().Schedule[2].On.Hour, 6);
  EXPECT_TRUE(W->StatusText().contains(QStringLiteral("Изменение не отправлено устройству: Вт")))
      << W->StatusText().toStdString();
}

// A refused field is marked where a user sees it: its frame and background differ from an
// unmarked field's on screen, and its accessible description says why. The mark goes once an
// edit of the field is stored and it shows the device again.
TEST_F(TFieldStates, DisplayARefusedFieldIsVisiblyMarkedUntilItShowsTheDeviceAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // Typed for A, left once the window shows B: refused. B's Monday starts at 09:00.
  B.Update([](sim::TDeviceModel& m) { m.Schedule[1] = Day(1, 6); });
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:15"));
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  W->Tick();
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] {
    return W->Days[1].PowerOn->property("refused").toBool() &&
           W->Days[1].PowerOn->currentText() == QStringLiteral("06:00:00");
  }));
  // Monday's and Tuesday's power-on fields show the same text; only Monday's is marked.
  const QImage marked = W->Days[1].PowerOn->grab().toImage();
  const QImage plain = W->Days[2].PowerOn->grab().toImage();
  ASSERT_EQ(marked.size(), plain.size());
  int differing = 0;
  for (int y = 0; y < marked.height(); ++y) {
    for (int x = 0; x < marked.width(); ++x) differing += marked.pixel(x, y) != plain.pixel(x, y);
  }
  EXPECT_GT(differing, marked.width() * marked.height() / 4) << "the mark is hardly visible";
  EXPECT_FALSE(W->Days[1].PowerOn->accessibleDescription().isEmpty());
  EXPECT_TRUE(W->Days[2].PowerOn->accessibleDescription().isEmpty());

  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:20"));
  test::TabAway();
  ASSERT_TRUE(
      TickUntil([&] { return W->Days[1].PowerOn->currentText() == QStringLiteral("07:20:00"); }));
  EXPECT_FALSE(Marked(W->Days[1].PowerOn));
  EXPECT_TRUE(W->Days[1].PowerOn->accessibleDescription().isEmpty());
  EXPECT_EQ(B.Model().Schedule[1].On.Minute, 20);
  const QImage cleared = W->Days[1].PowerOn->grab().toImage();
  const QImage other = W->Days[3].PowerOn->grab().toImage();
  int still = 0;
  for (int y = 0; y < cleared.height(); ++y) {
    for (int x = 0; x < cleared.width(); ++x) still += cleared.pixel(x, y) != other.pixel(x, y);
  }
  EXPECT_LT(still, cleared.width() * cleared.height() / 4) << "only the texts differ";
}

// A CEC value the lists do not hold (HDMI input 9, logical address 0) stays as the device
// holds it when the user picks only the other value.
TEST_F(TFieldStates, ACecValueOutsideItsListIsKeptWhenTheOtherIsPicked) {
  A.Update([](sim::TDeviceModel& m) { m.HdmiInput = 9; });
  B.Update([](sim::TDeviceModel& m) { m.LogicalAddress = 0; });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->Tick();
  ASSERT_EQ(W->TvInputField->currentText(), QStringLiteral("HDMI9"));
  // The tick's refresh may still wait for the worker: the pick is then queued, and only a
  // later tick sends it.
  test::PickFromList(W->CecAddressField, 4);
  ASSERT_TRUE(TickUntil([&] { return Writes(A) > 0; }));
  EXPECT_EQ(FirstCecWrite(A), (TBytes{cmdSetCecParams, 5, 9}));

  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  test::TypeInto(W->PortField, QString::fromStdString(B.Path()));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(TickUntil([&] {
    return W->Control()->GetPortName() == B.Path() && W->StatusText().startsWith(Connected);
  })) << W->StatusText().toStdString();
  W->Tick();
  ASSERT_EQ(W->CecAddressField->currentText(), QStringLiteral("0"));
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  B.ClearRequests();
  test::PickFromList(W->TvInputField, 1);
  ASSERT_TRUE(TickUntil([&] { return Writes(B) > 0; }));
  EXPECT_EQ(FirstCecWrite(B), (TBytes{cmdSetCecParams, 0, 2}));
}

// Moving through a closed CEC list by its keys changes the choice without a write for each
// key: the choice is written once it settles, when the field is left or the list picks it, and
// the refresh meanwhile leaves the choice where the keys put it.
TEST_F(TFieldStates, DisplayKeysMovingThroughACecListWriteOnceTheChoiceSettles) {
  struct TCase {
    const char* Name;
    QComboBox* TfMain::*Field;
    std::vector<Qt::Key> Keys;
    bool PickFromTheList;  // settled by a pick from the opened list, else by Tab
    TBytes Written;
  };
  const TCase cases[] = {
      {"address, down three, left",
       &TfMain::CecAddressField,
       {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down},
       false,
       TBytes{cmdSetCecParams, 7, 1}},
      {"input, end and up, left",
       &TfMain::TvInputField,
       {Qt::Key_End, Qt::Key_Up},
       false,
       TBytes{cmdSetCecParams, 4, 7}},
      {"input, down, then picked",
       &TfMain::TvInputField,
       {Qt::Key_Down},
       true,
       TBytes{cmdSetCecParams, 4, 3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    A.Update([](sim::TDeviceModel& m) {
      m.LogicalAddress = 4;
      m.HdmiInput = 1;
    });
    ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
    W->Tick();
    QComboBox* field = (*W).*c.Field;
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::WaitUntil([&] { return field->hasFocus(); }));
    ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
    A.ClearRequests();
    for (const Qt::Key key : c.Keys) QTest::keyClick(field, key);
    ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
    const std::size_t early = Writes(A);
    std::size_t writes = 0;
    ASSERT_TRUE(TickPastQueuedEdits(A, writes));
    EXPECT_EQ(early + writes, 0u);
    const int moved = field->currentIndex();
    if (c.PickFromTheList) {
      test::PickFromList(field, 2);
    } else {
      test::TabAway();
    }
    ASSERT_TRUE(TickUntil([&] { return Writes(A) > 0; }));
    EXPECT_EQ(FirstCecWrite(A), c.Written);
    ASSERT_TRUE(TickPastQueuedEdits(A, writes));
    EXPECT_EQ(writes, 0u);
    EXPECT_EQ(field->currentIndex(), c.PickFromTheList ? 2 : moved);
    W.reset();
  }
}

}  // namespace
}  // namespace qev
