// The state of each settings field against what a user does: a typed text that is also an
// entry of the field's list, an edit made for one device and left when the window shows the
// next, a week the device did not take, the marks of what the device did not take, and a CEC
// value outside its list. Runs offscreen; its cases marked Display also on a real X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "control/qev_control.h"
#include "deafness.h"
#include "sim/device_simulator.h"
#include "ui/main.h"
#include "ui_support.h"

namespace qev {
namespace {

using TBytes = std::vector<std::uint8_t>;

const QString Connected = QStringLiteral("Установлено соединение с устройством");

TScheduleDay Day(std::uint8_t Day, std::uint8_t OnHour) {
  TScheduleDay d;
  d.DayOfWeek = Day;
  d.OnEnabled = 1;
  d.OnHour = OnHour;
  return d;
}

bool IsDayWrite(const TBytes& R, int Day) {
  return R.size() > 1 && R[0] == cmdSetOnOffTime && (Day < 0 || R[1] == Day);
}

class TFieldStates : public ::testing::Test {
 protected:
  void SetUp() override {
    for (sim::TDeviceSimulator* device : {&A, &B}) {
      device->Update([&](sim::TDeviceModel& m) {
        for (std::uint8_t d = 0; d < 7; ++d) m.Schedule[d] = Day(d, 6);
        m.LogicalAddress = 4;
        m.HdmiInput = 1;
      });
    }
    B.Update([](sim::TDeviceModel& m) { m.Schedule[1] = Day(1, 9); });
  }

  void OpenAndConnect() {
    W = std::make_unique<TfMain>(test::FixedPorts({A.ListedName(), B.ListedName()}));
    W->tmr_update->stop();
    W->show();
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
    ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
    ASSERT_TRUE(W->Control()->Connect(B.Path()));
    ASSERT_TRUE(test::WaitUntil([&] {
      return W->Control()->GetConnectionCount() == before + 1 &&
             W->Control()->GetState() == stConnected;
    }));
    B.ClearRequests();
  }
  // Ticks as the timer does, each once the worker has taken what the last one asked, so that a
  // queued edit finds the mailbox free as it does at the timer's pace.
  bool TickUntil(const std::function<bool()>& Done, int TimeoutMs = 90000) {
    return test::WaitUntil(
        [&] {
          test::WaitUntil([&] { return W->Control()->MailboxFree(); }, 2000);
          W->tmr_updateTimer();
          return Done();
        },
        TimeoutMs);
  }
  // Ticks until Device has answered a refresh asked after every edit the window holds could
  // have been posted: a queued edit goes out on the first tick that finds the mailbox free,
  // before that tick's refresh.
  bool TickPastQueuedEdits(sim::TDeviceSimulator& Device) {
    for (int round = 0; round < 2; ++round) {
      if (!test::WaitUntil([&] { return W->Control()->MailboxFree(); }, 30000)) return false;
      Device.ClearRequests();
      W->tmr_updateTimer();
      if (!test::WaitUntil([&] {
            for (const TBytes& r : Device.Requests()) {
              if (!r.empty() && r[0] == cmdGetDeviceStatus) return true;
            }
            return false;
          })) {
        return false;
      }
    }
    return true;
  }
  static std::size_t Writes(sim::TDeviceSimulator& Device, int Day = -1) {
    std::size_t n = 0;
    for (const TBytes& r : Device.Requests()) {
      if (IsDayWrite(r, Day) || (Day < 0 && !r.empty() && r[0] == cmdSetCecParams)) ++n;
    }
    return n;
  }
  static TBytes FirstCecWrite(sim::TDeviceSimulator& Device) {
    for (const TBytes& r : Device.Requests()) {
      if (!r.empty() && r[0] == cmdSetCecParams) return r;
    }
    return {};
  }
  static bool Marked(const QComboBox* Field) {
    return Field->property("refused").toBool() || Field->property("unconfirmed").toBool();
  }

  sim::TDeviceSimulator A;
  sim::TDeviceSimulator B;
  test::TDeafness DeafA{A};
  std::unique_ptr<TfMain> W;
};

// A time typed into a day that is also an entry of its list: Qt says the entry was chosen once
// more as the field loses the focus. That is no new edit: the outcome of the one sent settles
// the field, refused or stored, and a stored one is not named at the next connection.
TEST_F(TFieldStates, ATypedTimeThatIsAnEntryOfTheListSettlesLikeAnyOther) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::TypeInto(W->cbb6, QStringLiteral("23:00"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] { return A.Model().Schedule[2].OnHour == 23; }));
  ASSERT_TRUE(TickUntil([&] { return W->cbb6->currentText() == QStringLiteral("23:00:00"); }))
      << W->cbb6->currentText().toStdString();
  EXPECT_FALSE(Marked(W->cbb6));

  DeafA.Set([](const TBytes& R) { return IsDayWrite(R, 1); }, {});
  test::TypeInto(W->cbb_day0_power_on_time, QStringLiteral("08:00"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().contains(QStringLiteral(": Пн")); }))
      << W->StatusText().toStdString();
  ASSERT_TRUE(TickUntil([&] {
    return W->cbb_day0_power_on_time->currentText() == QStringLiteral("06:00:00");
  })) << W->cbb_day0_power_on_time->currentText().toStdString();
  EXPECT_TRUE(W->cbb_day0_power_on_time->property("refused").toBool());
  EXPECT_EQ(A.Model().Schedule[1].OnHour, 6);

  DeafA.Clear();
  W->btn_TimeSync->setFocus();
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }, 30000));
  W->cbbAdapterPort->setEditText(QString::fromStdString(B.Path()));
  W->btn_DeviceConnect->click();
  ASSERT_TRUE(TickUntil([&] {
    return W->cbb_day0_power_on_time->currentText() == QStringLiteral("09:00:00") &&
           W->StatusText().startsWith(Connected);
  })) << W->StatusText().toStdString();
  EXPECT_FALSE(W->StatusText().contains(QStringLiteral("не отправлено")))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->cbb6->currentText(), QStringLiteral("06:00:00")) << "B's Tuesday";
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
  test::TypeInto(W->cbbPowerOffTime, QStringLiteral("23:00"));
  test::TabAway();
  ASSERT_EQ(QApplication::focusWidget(), W->cbb_day0_power_on_time);
  ASSERT_TRUE(TickUntil([&] { return W->StatusText().contains(QStringLiteral("Ср")); }))
      << W->StatusText().toStdString();
  ASSERT_TRUE(TickUntil([&] { return W->Control()->MailboxFree(); }));
  W->tmr_updateTimer();
  const QComboBox* on[] = {
      W->cbb16, W->cbb_day0_power_on_time, W->cbb6, W->cbb8, W->cbb10, W->cbb12, W->cbb14};
  const QComboBox* off[] = {
      W->cbb17, W->cbb_day0_power_off_time, W->cbb7, W->cbb9, W->cbb11, W->cbb13, W->cbb15};
  const sim::TDeviceModel device = A.Model();
  EXPECT_EQ(device.Schedule[3].OffEnabled, 0);
  for (int day = 0; day < 7; ++day) {
    EXPECT_EQ(on[day]->currentText(), QStringLiteral("06:00:00")) << day;
    const bool stored = day != 3;
    EXPECT_EQ(off[day]->currentText(),
              stored ? QStringLiteral("23:00:00") : QStringLiteral("Не выкл."))
        << day;
    EXPECT_EQ(off[day]->property("refused").toBool(), !stored) << day;
  }
}

// An edit belongs to the connection it was typed on: left, or sent from the queue, once the
// window shows another device, it reaches no device and is named as not sent.
TEST_F(TFieldStates, AnEditTypedForOneDeviceIsNeverWrittenToTheNext) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // Typed on A; the window shows B before the field is left.
  test::TypeInto(W->cbb_day0_power_off_time, QStringLiteral("22:30"));
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  W->tmr_updateTimer();
  ASSERT_TRUE(W->StatusText().startsWith(Connected)) << W->StatusText().toStdString();
  test::TabAway();
  ASSERT_TRUE(TickPastQueuedEdits(B));
  EXPECT_EQ(Writes(B), 0u);
  EXPECT_EQ(Writes(A), 0u);
  EXPECT_TRUE(W->StatusText().contains(QStringLiteral("Изменение не отправлено устройству: Пн")))
      << W->StatusText().toStdString();
  EXPECT_TRUE(TickUntil(
      [&] { return W->cbb_day0_power_off_time->currentText() == QStringLiteral("Не выкл."); }));
  EXPECT_TRUE(W->cbb_day0_power_off_time->property("refused").toBool());
}

TEST_F(TFieldStates, AnEditQueuedForOneDeviceAndFocusedAgainIsNeverWrittenToTheNext) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // A television status request to a slow device holds the mailbox: the edit is queued.
  sim::TFaults slow;
  slow.DelayMs = 1500;
  A.SetFaults(slow);
  W->btn_TVGetStatus->click();
  ASSERT_TRUE(test::WaitUntil([&] {
    for (const TBytes& r : A.Requests()) {
      if (!r.empty() && r[0] == cmdGetTvPowerState) return true;
    }
    return false;
  }));
  test::TypeInto(W->cbb6, QStringLiteral("7:45"));
  test::TabAway();
  W->cbb6->setFocus(Qt::MouseFocusReason);  // back into it, typing nothing
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  A.SetFaults({});
  W->tmr_updateTimer();
  ASSERT_TRUE(TickPastQueuedEdits(B));
  EXPECT_EQ(Writes(B), 0u);
  EXPECT_EQ(B.Model().Schedule[2].OnHour, 6);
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
  test::TypeInto(W->cbb_day0_power_on_time, QStringLiteral("7:15"));
  ASSERT_NO_FATAL_FAILURE(ReconnectBehindTheWindow());
  W->tmr_updateTimer();
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] {
    return W->cbb_day0_power_on_time->property("refused").toBool() &&
           W->cbb_day0_power_on_time->currentText() == QStringLiteral("06:00:00");
  }));
  // Monday's and Tuesday's power-on fields show the same text; only Monday's is marked.
  const QImage marked = W->cbb_day0_power_on_time->grab().toImage();
  const QImage plain = W->cbb6->grab().toImage();
  ASSERT_EQ(marked.size(), plain.size());
  int differing = 0;
  for (int y = 0; y < marked.height(); ++y) {
    for (int x = 0; x < marked.width(); ++x) differing += marked.pixel(x, y) != plain.pixel(x, y);
  }
  EXPECT_GT(differing, marked.width() * marked.height() / 4) << "the mark is hardly visible";
  EXPECT_FALSE(W->cbb_day0_power_on_time->accessibleDescription().isEmpty());
  EXPECT_TRUE(W->cbb6->accessibleDescription().isEmpty());

  test::TypeInto(W->cbb_day0_power_on_time, QStringLiteral("7:20"));
  test::TabAway();
  ASSERT_TRUE(TickUntil(
      [&] { return W->cbb_day0_power_on_time->currentText() == QStringLiteral("07:20:00"); }));
  EXPECT_FALSE(Marked(W->cbb_day0_power_on_time));
  EXPECT_TRUE(W->cbb_day0_power_on_time->accessibleDescription().isEmpty());
  EXPECT_EQ(B.Model().Schedule[1].OnMinute, 20);
  const QImage cleared = W->cbb_day0_power_on_time->grab().toImage();
  const QImage other = W->cbb8->grab().toImage();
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
  W->tmr_updateTimer();
  ASSERT_EQ(W->cbb_TVInput->currentIndex(), -1);
  test::PickFromList(W->cbb_LogicalAddr, 4);
  ASSERT_TRUE(test::WaitUntil([&] { return Writes(A) > 0; }));
  EXPECT_EQ(FirstCecWrite(A), (TBytes{cmdSetCecParams, 5, 9}));

  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  W->cbbAdapterPort->setEditText(QString::fromStdString(B.Path()));
  W->btn_DeviceConnect->click();
  ASSERT_TRUE(TickUntil([&] {
    return W->Control()->GetPortName() == B.Path() && W->StatusText().startsWith(Connected);
  })) << W->StatusText().toStdString();
  W->tmr_updateTimer();
  ASSERT_EQ(W->cbb_LogicalAddr->currentIndex(), -1);
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  B.ClearRequests();
  test::PickFromList(W->cbb_TVInput, 1);
  ASSERT_TRUE(test::WaitUntil([&] { return Writes(B) > 0; }));
  EXPECT_EQ(FirstCecWrite(B), (TBytes{cmdSetCecParams, 0, 2}));
}

}  // namespace
}  // namespace qev
