// The schedule grid on its own: real fields in a plain widget, a status line, and a controller
// connected to the simulated device on a pseudo-terminal. The test does what the window does
// around it: it tells the grid the connection, reports a field left, and runs the grid's part
// of a tick (SettleOutcomes, SendQueued, ShowSchedule).
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

#include "control/qev_control.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "texts/time_text.h"
#include "ui/accessibility.h"
#include "ui/schedule_grid.h"
#include "ui/status_line.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"
#include "ui_support.h"

namespace qev {
namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr TSetting kDailyOff{TSetting::DailyPowerOff};

bool IsDaysWrite(const TBytes& Request) {
  return !Request.empty() && Request[0] == cmdSetOnOffTime;
}

class TGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim.Update([](sim::TDeviceModel& m) {
      for (std::uint8_t d = 0; d < 7; ++d) m.Schedule[d] = support::Day(d, {});
      m.Schedule[1].On = support::At(6, 0);  // Monday: on at 06:00
    });
    QStringList times{QStringLiteral("-")};
    for (int hour = 0; hour < 24; ++hour) times << QString::asprintf("%.2d:00", hour);
    const auto combo = [this](bool Editable, const QStringList& Items) {
      auto* field = new QComboBox(&Host);
      field->setEditable(Editable);
      field->setInsertPolicy(QComboBox::NoInsert);
      field->addItems(Items);
      return field;
    };
    TScheduleFields fields;
    for (TDayRow& day : fields.Days) day = {combo(true, times), combo(true, times)};
    fields.DailyPowerOn = combo(true, times);
    fields.DailyPowerOff = combo(true, times);
    QStringList addresses;
    for (int a = 1; a <= kListedCecAddresses; ++a) addresses << QString::number(a, 16);
    QStringList inputs;
    for (int i = 1; i <= kListedTvInputs; ++i) inputs << QStringLiteral("HDMI%1").arg(i);
    fields.CecAddress = combo(false, addresses);
    fields.TvInput = combo(false, inputs);
    Fields = fields;
    // A field to leave the grid's to, as the window's other controls are.
    Elsewhere = combo(true, {});
    auto* panel = new QLabel(&Host);
    MakeStatusPanel(panel);
    Status.emplace(panel);
    Control = std::make_unique<TQEVControl>(test::FixedPorts({Sim.ListedName()}));
    Grid.emplace(Fields, Control, *Status, [](const std::function<void()>& Handler) { Handler(); });
    Host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Host));
    ASSERT_TRUE(Control->Connect(Sim.Path()));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return Control->GetState() == stConnected && Control->MailboxFree(); }, 10000));
    Grid->ShowConnection(Control->GetConnectionCount(), true);
    Grid->ShowCec(Control->Snapshot(), true);
    Grid->ShowSchedule(Control->Snapshot(), true);
    Sim.ClearRequests();
  }

  // Types Text into Setting's field and leaves it for another control, as the window reports.
  void TypeAndLeave(TSetting Setting, const QString& Text) {
    test::TypeInto(Grid->Field(Setting), Text);
    Elsewhere->setFocus(Qt::TabFocusReason);
    Grid->FieldLeft(Setting);
  }

  // Waits for the outcome of the edit Setting's field was sent as, then runs the grid's part of
  // a tick (the refresh read first, as the window's tick asks for it).
  TSettledEdits SettleWhenAnswered(TSetting Setting) {
    const TEditId id = Grid->Edits().Get(Setting).Id;
    EXPECT_NE(id, kNoEdit);
    EXPECT_TRUE(test::WaitUntil([&] { return Control->GetOutcome(id) != erPending; }, 20000));
    const std::uint64_t posted = Control->RequestsPosted();
    EXPECT_TRUE(Control->RequestRefresh());
    EXPECT_TRUE(test::WaitUntil([&] { return Control->RequestsDone() >= posted + 1; }, 20000));
    TSettledEdits edits;
    Grid->SettleOutcomes(edits);
    Grid->ShowSchedule(Control->Snapshot());
    return edits;
  }

  sim::TDeviceSimulator Sim;
  QWidget Host;
  TScheduleFields Fields;
  QComboBox* Elsewhere = nullptr;
  std::optional<TStatusLine> Status;
  std::unique_ptr<TQEVControl> Control;
  std::optional<TScheduleGrid> Grid;
};

// What the device does with a typed Monday on-time, and what the grid then shows and names.
TEST_F(TGrid, ATypedTimeGoesAsItsDayAndTheFieldShowsWhatTheDeviceHolds) {
  struct TCase {
    const char* What;
    bool Forgets;
    std::uint8_t HeldHour;
    TFieldPhase Phase;
    QString Shown;
  };
  const TCase cases[] = {
      {"acknowledged, not stored", true, 6, fpRefused, QStringLiteral("06:00:00")},
      {"stored", false, 7, fpShown, QStringLiteral("07:15:00")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    sim::TFaults faults;
    if (c.Forgets) faults.Forget = IsDaysWrite;
    Sim.SetFaults(faults);
    const TSetting monday = TSetting::On(1);
    TypeAndLeave(monday, QStringLiteral("7:15"));
    EXPECT_EQ(Grid->Edits().Phase(monday), fpSent);
    const TSettledEdits edits = SettleWhenAnswered(monday);
    EXPECT_EQ(Sim.Model().Schedule[1].On.Hour, c.HeldHour);
    EXPECT_EQ(Grid->Edits().Phase(monday), c.Phase);
    EXPECT_EQ(Grid->Field(monday)->currentText(), c.Shown);
    EXPECT_EQ(Grid->Field(monday)->property("refused").toBool(), c.Phase == fpRefused);
    if (c.Phase == fpRefused) {
      ASSERT_EQ(edits.size(), 1U);
      EXPECT_EQ(edits[0].Name, DayName(1));
      EXPECT_EQ(edits[0].Why, TNotTaken::NotStored);
    } else {
      EXPECT_TRUE(edits.empty());
    }
    // The day's other field went as the device holds it.
    EXPECT_FALSE(Sim.Model().Schedule[1].Off.Enabled);
  }
}

// A text that is no time is refused at once: nothing is posted and the field is marked refused.
TEST_F(TGrid, ATextThatIsNoTimeIsRefusedWithoutARequest) {
  const std::uint64_t posted = Control->RequestsPosted();
  const TSetting tuesday = TSetting::Off(2);
  test::TypeInto(Grid->Field(tuesday), QStringLiteral("25:99"));
  EXPECT_THROW(Grid->FieldLeft(tuesday), EConvertError);
  EXPECT_EQ(Grid->Edits().Phase(tuesday), fpRefused);
  EXPECT_EQ(Control->RequestsPosted(), posted);
}

// A daily time goes into every day of its row and leaves as one week; the other row stays.
TEST_F(TGrid, TheDailyColumnFillsItsRowAndSendsTheWeek) {
  test::TypeInto(Grid->Field(kDailyOff), QStringLiteral("22:30"));
  for (int day = 0; day < 7; ++day) {
    EXPECT_EQ(Grid->Field(TSetting::Off(day))->currentText(), QStringLiteral("22:30")) << day;
    EXPECT_EQ(Grid->Edits().Phase(TSetting::Off(day)), fpTyping) << day;
  }
  Elsewhere->setFocus(Qt::TabFocusReason);
  const std::uint64_t posted = Control->RequestsPosted();
  Grid->FieldLeft(kDailyOff);
  EXPECT_EQ(Control->RequestsPosted(), posted + 1);
  SettleWhenAnswered(TSetting::Off(0));
  const sim::TDeviceModel held = Sim.Model();
  for (int day = 0; day < 7; ++day) {
    const TScheduleDay& d = held.Schedule[static_cast<std::size_t>(day)];
    EXPECT_EQ(d.Off, support::At(22, 30)) << day;
    EXPECT_EQ(Grid->Edits().Phase(TSetting::Off(day)), fpShown) << day;
  }
  EXPECT_EQ(held.Schedule[1].On.Hour, 6);
  EXPECT_FALSE(held.Schedule[2].On.Enabled);
}

// A day left while the controller is busy (a television state whose reply the device holds
// back until the test lets it go) is queued; the grid's tick sends it only once the controller
// is free.
TEST_F(TGrid, ADayLeftWhileBusyIsQueuedAndSentOnceFree) {
  auto replyTime = std::make_shared<std::atomic<std::uint32_t>>(0);
  sim::TFaults faults;
  faults.Defer = [](const TBytes& R) -> std::uint32_t {
    return !R.empty() && R[0] == cmdGetTvPowerState ? 1 : 0;
  };
  faults.DeferClock = [replyTime] { return replyTime->load(); };
  Sim.SetFaults(faults);
  ASSERT_TRUE(Control->RequestTvPowerState(Control->GetConnectionCount()).Taken());
  ASSERT_TRUE(test::WaitUntil([&] { return Sim.DeferredReplies() == 1; }));
  const TSetting wednesday = TSetting::On(3);
  TypeAndLeave(wednesday, QStringLiteral("8:00"));
  ASSERT_EQ(Grid->Edits().Phase(wednesday), fpQueued);
  Grid->SendQueued();
  EXPECT_EQ(Grid->Edits().Phase(wednesday), fpQueued) << "sent while the controller was busy";
  replyTime->store(1);
  Sim.SendDueReplies();
  ASSERT_TRUE(test::WaitUntil([&] { return Control->MailboxFree(); }, 20000));
  Sim.SetFaults({});
  Grid->SendQueued();
  ASSERT_EQ(Grid->Edits().Phase(wednesday), fpSent);
  EXPECT_TRUE(SettleWhenAnswered(wednesday).empty());
  EXPECT_EQ(Sim.Model().Schedule[3].On.Hour, 8);
  EXPECT_EQ(Grid->Field(wednesday)->currentText(), QStringLiteral("08:00:00"));
}

// At a change of the connection what was typed and not sent is dropped and named, but for the
// field still being typed into; the daily column empties at a new connection.
TEST_F(TGrid, AChangeOfTheConnectionDropsWhatWasNotSent) {
  const std::uint64_t posted = Control->RequestsPosted();
  test::TypeInto(Grid->Field(TSetting::On(4)), QStringLiteral("9:00"));
  test::TypeInto(Grid->Field(TSetting::On(5)), QStringLiteral("10:00"));
  test::TypeInto(Grid->Field(kDailyOff), QStringLiteral("x"));
  test::TypeInto(Grid->Field(TSetting::Off(6)), QStringLiteral("11:00"));
  ASSERT_TRUE(Grid->Field(TSetting::Off(6))->hasFocus());
  EXPECT_EQ(Grid->ForgetUnsent(true),
            NotTakenStatusText(TNotTaken::NotSent, {DayName(4), DayName(5)}));
  EXPECT_EQ(Grid->Edits().Phase(TSetting::On(4)), fpRefused);
  EXPECT_EQ(Grid->Edits().Phase(TSetting::On(5)), fpRefused);
  EXPECT_EQ(Grid->Edits().Phase(TSetting::Off(6)), fpTyping);
  EXPECT_EQ(Grid->Field(kDailyOff)->currentText(), QString());
  Grid->ShowSchedule(Control->Snapshot(), true);
  EXPECT_EQ(Grid->Field(TSetting::On(4))->currentIndex(), 0);
  EXPECT_TRUE(Grid->Field(TSetting::On(4))->property("refused").toBool());
  EXPECT_EQ(Grid->Field(TSetting::Off(6))->currentText(), QStringLiteral("11:00"));
  EXPECT_EQ(Control->RequestsPosted(), posted);
}

}  // namespace
}  // namespace qev
