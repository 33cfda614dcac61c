// The window against the simulated device on a pseudo-terminal: connecting, the refresh, and
// every editor and command checked on what the device received. Refresh ticks are run by the
// tests; the window's own timer is stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "control/qev_control.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "support/foreign_terminal.h"
#include "ui/main_window.h"
#include "ui_support.h"

namespace qev {
namespace {

using TBytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const QString Connected = QStringLiteral("Установлено соединение с устройством");
const QColor Olive(128, 128, 0);

class TWindowOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim.Update([](sim::TDeviceModel& m) {
      m.LogicalAddress = 10;
      m.HdmiInput = 1;
      m.WorkMode = 1;
      m.PlayerOn = 0;
      m.TvPowerState = 1;
      m.Schedule[0] = support::Day(0, {{}, support::At(22, 30)});  // Sunday: off at 22:30
      m.Schedule[1] = support::Day(1, {support::At(7, 0), {}});    // Monday: on at 07:00
      m.Schedule[2] = support::Day(2, {support::At(6, 0), support::At(23, 0)});
      for (std::uint8_t d = 0; d < 7; ++d) m.Schedule[d].DayOfWeek = d;
    });
  }

  void Open(TPortLister Lister = {}) {
    W = std::make_unique<TfMain>(Lister ? std::move(Lister) : test::FixedPorts({Sim.ListedName()}));
    W->TickTimer()->stop();
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
  }

  // Ticks every 20 ms until the status bar shows Text; notes every status seen on the way.
  bool TickUntilStatus(const QString& Text, QStringList* Seen = nullptr, int TimeoutMs = 10000) {
    return test::WaitUntil(
        [&] {
          W->Tick();
          if (Seen != nullptr && (Seen->isEmpty() || Seen->back() != W->StatusText())) {
            Seen->push_back(W->StatusText());
          }
          return W->StatusText() == Text;
        },
        TimeoutMs);
  }

  void OpenAndConnect() {
    ASSERT_NO_FATAL_FAILURE(Open());
    test::Click(W->ConnectButton);
    ASSERT_TRUE(test::TickWhenConnected(*W));
    Sim.ClearRequests();
  }

  std::vector<TBytes> RequestsFor(std::uint8_t Code) {
    std::vector<TBytes> found;
    for (const TBytes& request : Sim.Requests()) {
      if (!request.empty() && request[0] == Code) found.push_back(request);
    }
    return found;
  }

  bool WaitForRequests(std::uint8_t Code, std::size_t Count = 1) {
    return test::WaitUntil([&] { return RequestsFor(Code).size() >= Count; }, 5000);
  }

  // A connection or search over a pseudo-terminal is over within some 50 ms, before a tick is
  // sure to see its passing state; replies this late keep that state up for over a second.
  void SlowReplies() {
    sim::TFaults slow;
    slow.DelayMs = 100;
    Sim.SetFaults(slow);
  }

  sim::TDeviceSimulator Sim;
  std::unique_ptr<TfMain> W;
};

TEST_F(TWindowOnDevice, ConnectingLoadsEverythingOnTheTickOfTheChangeAndTheClockOneTickLater) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(W->PortField->currentText(), QString::fromStdString(Sim.Path()));
  SlowReplies();
  QStringList seen;
  test::Click(W->ConnectButton);
  ASSERT_TRUE(TickUntilStatus(Connected, &seen));
  EXPECT_TRUE(seen.contains(QStringLiteral("Установка соединения с устройством")))
      << seen.join(", ").toStdString();

  for (QWidget* control : W->SettingsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(Sim.Path()));
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("QEV CEC RTC 0105"));
  EXPECT_EQ(W->PlayerLabel->text(), QStringLiteral("выключен"));
  EXPECT_EQ(W->WorkModeLabel->text(), QStringLiteral("командный"));
  EXPECT_EQ(W->CecAddressField->currentText(), QStringLiteral("A"));
  EXPECT_EQ(W->TvInputField->currentText(), QStringLiteral("HDMI1"));
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("07:00:00"));
  EXPECT_EQ(W->Days[1].PowerOff->currentText(), QStringLiteral("Не выкл."));
  EXPECT_EQ(W->Days[1].PowerOff->currentIndex(), 0);
  EXPECT_EQ(W->Days[2].PowerOn->currentText(), QStringLiteral("06:00:00"));
  EXPECT_EQ(W->Days[2].PowerOff->currentText(), QStringLiteral("23:00:00"));
  EXPECT_EQ(W->Days[0].PowerOn->currentText(), QStringLiteral("Не вкл."));
  EXPECT_EQ(W->Days[0].PowerOff->currentText(), QStringLiteral("22:30:00"));
  EXPECT_EQ(W->Days[3].PowerOn->currentText(), QStringLiteral("Не вкл."));
  EXPECT_EQ(W->ClockLabel->text(), QStringLiteral("?"));
  EXPECT_EQ(W->StatusText(), Connected);

  W->Tick();
  const QString clock = W->ClockLabel->text();
  const QString today = QString::fromUtf8(DayNames[QDate::currentDate().dayOfWeek() % 7]);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d \d\d\.\d\d\.\d\d )") + today + "$")
          .match(clock)
          .hasMatch())
      << clock.toStdString();
  EXPECT_NE(W->ClockLabel->palette().color(QPalette::Window), Olive);
  EXPECT_EQ(W->StatusText(), Connected);
}

// Nobody ticks but the window's timer: a connected window reads the device's clock again and
// again, and never more often than once a second (a loaded machine only spaces the reads out).
TEST_F(TWindowOnDevice, TheConnectedWindowRereadsTheDeviceByItselfAtMostOnceASecond) {
  W = std::make_unique<TfMain>(test::FixedPorts({Sim.ListedName()}));
  W->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  ASSERT_TRUE(test::Settled(*W));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(test::WaitUntil([&] { return W->StatusText() == Connected; }, 15000))
      << W->StatusText().toStdString();
  Sim.ClearRequests();
  QElapsedTimer elapsed;
  elapsed.start();
  ASSERT_TRUE(test::WaitUntil([&] { return RequestsFor(cmdGetCurrentTime).size() >= 6; }, 30000));
  const qint64 ms = elapsed.elapsed();
  // One read may have been asked before the requests were cleared; the timer may fire a
  // little early.
  EXPECT_LE(static_cast<qint64>(RequestsFor(cmdGetCurrentTime).size()), ms / 900 + 2)
      << RequestsFor(cmdGetCurrentTime).size() << " reads in " << ms << " ms";
}

TEST_F(TWindowOnDevice, SearchFindsTheDeviceAndShowsItsPort) {
  ASSERT_NO_FATAL_FAILURE(Open());
  test::TypeInto(W->PortField, QStringLiteral("/dev/elsewhere"));
  SlowReplies();
  QStringList seen;
  test::Click(W->SearchButton);
  ASSERT_TRUE(TickUntilStatus(Connected, &seen));
  EXPECT_TRUE(seen.contains(QStringLiteral("Автоматический поиск устройства (") +
                            QString::fromStdString(Sim.Path()) + ")"))
      << seen.join(", ").toStdString();
  EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(Sim.Path()));
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("QEV CEC RTC 0105"));
  EXPECT_TRUE(W->TvStatusButton->isEnabled());
}

TEST_F(TWindowOnDevice, LosingTheConnectionDisablesTheSettingsKeepsTheirValuesAndFiresNoExit) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // A text that cannot be read sits in the focused day combo: an exit would raise the error box.
  W->Days[1].PowerOn->setFocus(Qt::MouseFocusReason);
  W->Days[1].PowerOn->setEditText(QStringLiteral("abc"));
  test::TBoxCloser closer;
  // The port set and the button pressed behind the user's back, so that the focus stays.
  W->PortField->setEditText(QStringLiteral("/dev/qev-not-a-port"));
  W->ConnectButton->click();
  ASSERT_TRUE(TickUntilStatus(QStringLiteral("Установка соединения с устройством")));
  EXPECT_FALSE(W->Days[1].PowerOn->isEnabled());
  EXPECT_FALSE(W->SyncClockButton->isEnabled());
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("нет подключения"));
  EXPECT_EQ(W->CecAddressField->currentText(), QStringLiteral("A"));
  EXPECT_EQ(W->Days[2].PowerOn->currentText(), QStringLiteral("06:00:00"));
  EXPECT_EQ(W->WorkModeLabel->text(), QStringLiteral("командный"));
  // The status bar says why the port did not open.
  ASSERT_TRUE(TickUntilStatus(QStringLiteral(
      "Произошла ошибка при подключении к устройству: порт /dev/qev-not-a-port не найден")));
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_TRUE(closer.Boxes.empty());
  EXPECT_TRUE(RequestsFor(cmdSetOnOffTime).empty());
}

// What is no port of a device, typed in the port field, is refused before it is opened, and
// the status bar says why: a FIFO, a file, the terminal the program runs in.
TEST_F(TWindowOnDevice, ATypedPathThatIsNoPortIsRefusedInTheStatusBar) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString fifo = folder.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString file = folder.filePath(QStringLiteral("file"));
  std::ofstream(file.toStdString()) << "not a port";
  const QString error = QStringLiteral("Произошла ошибка при подключении к устройству: ");
  const std::pair<QString, QString> cases[] = {
      {fifo, error + fifo + QStringLiteral(" не является последовательным портом")},
      {file, error + file + QStringLiteral(" не является последовательным портом")},
      {QStringLiteral("/dev/tty"),
       error + QStringLiteral("/dev/tty — терминал, в котором работает программа, а не порт")},
  };
  // A window each, so that each refusal is a change of the state that the status bar follows.
  for (const auto& [typed, said] : cases) {
    ASSERT_NO_FATAL_FAILURE(Open());
    W->PortField->setEditText(typed);
    test::Click(W->ConnectButton);
    EXPECT_TRUE(TickUntilStatus(said)) << W->StatusText().toStdString();
  }
  EXPECT_TRUE(Sim.Requests().empty());
}

// A search that finds nothing names the ports it left alone: here one another program holds.
TEST_F(TWindowOnDevice, ASearchThatFindsNothingNamesThePortsItLeftAlone) {
  support::TForeignTerminal held(true);
  held.HoldInAnotherProgram();
  ASSERT_NO_FATAL_FAILURE(Open(test::FixedPorts({held.Path.substr(PortPathPrefix.size())})));
  test::Click(W->SearchButton);
  const QString said =
      QStringLiteral(
          "Устройство не найдено. Не проверены порты: %1 (порт занят программой sleep "
          "(PID %2))")
          .arg(QString::fromStdString(held.Path), QString::number(held.Holder));
  EXPECT_TRUE(TickUntilStatus(said)) << W->StatusText().toStdString();
  EXPECT_TRUE(held.Unchanged());
  EXPECT_TRUE(held.Received().empty());
}

// The port leaves the machine's list (unplugged) and comes back with other settings behind it:
// the settings are greyed while the connection is lost and come back by themselves, loaded
// from the device as on a first connection.
TEST_F(TWindowOnDevice, ALostConnectionGreysTheSettingsUntilTheDeviceReturnsAndLoadsItAnew) {
  auto plugged = std::make_shared<std::atomic<bool>>(true);
  const std::string bare = Sim.ListedName();
  ASSERT_NO_FATAL_FAILURE(Open([plugged, bare] {
    return *plugged ? std::vector<std::string>{bare} : std::vector<std::string>{};
  }));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(test::TickWhenConnected(*W));
  ASSERT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("07:00:00"));
  const QString name = W->DeviceNameLabel->text();

  *plugged = false;
  ASSERT_TRUE(TickUntilStatus(QStringLiteral("Связь с устройством потеряна"), nullptr, 30000));
  for (QWidget* control : W->SettingsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("нет подключения"));
  EXPECT_TRUE(W->ConnectButton->isEnabled());
  EXPECT_TRUE(W->SearchButton->isEnabled());

  // The same device (it names itself as before) with settings changed meanwhile.
  Sim.Update([](sim::TDeviceModel& m) {
    m.Schedule[1] = support::Day(1, {support::At(8, 15), {}});
    m.Schedule[1].DayOfWeek = 1;
    m.LogicalAddress = 3;
  });
  *plugged = true;
  ASSERT_TRUE(test::TickWhenConnected(*W, 30000));
  for (QWidget* control : W->SettingsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_EQ(W->DeviceNameLabel->text(), name);
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("08:15:00"));
  EXPECT_EQ(W->CecAddressField->currentText(), QStringLiteral("3"));
}

// A port typed as a link of the user's own is looked for through that link after a loss: the
// device that comes back behind it is found, wherever the link now leads.
TEST_F(TWindowOnDevice, AfterALossTheRetryFollowsTheLinkTheUserTyped) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path link = std::filesystem::path(dir.path().toStdString()) / "ttyQ0";
  std::filesystem::create_symlink(Sim.Path(), link);
  ASSERT_NO_FATAL_FAILURE(Open(test::FixedPorts({})));
  test::TypeInto(W->PortField, QString::fromStdString(link.string()));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(test::TickWhenConnected(*W));

  std::filesystem::remove(link);
  Sim.Unplug();
  ASSERT_TRUE(TickUntilStatus(QStringLiteral("Связь с устройством потеряна"), nullptr, 30000));
  // Another terminal may take the number the link led to (here, likely, another device); the
  // device comes back behind the link on a terminal of its own.
  sim::TDeviceSimulator other;
  other.Update([](sim::TDeviceModel& m) { m.NameBytes = {'0', '2', '0', '0'}; });
  sim::TDeviceSimulator back;
  std::filesystem::create_symlink(back.Path(), link);
  EXPECT_TRUE(test::TickWhenConnected(*W, 30000)) << W->StatusText().toStdString();
  EXPECT_FALSE(back.Requests().empty());
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("QEV CEC RTC 0105"));
}

struct TDriftCase {
  int OffsetMs;
  bool Olive;
};

void PrintTo(const TDriftCase& Case, std::ostream* Out) {
  *Out << "device clock " << Case.OffsetMs << " ms off the PC's";
}

class TClockDrift : public TWindowOnDevice, public ::testing::WithParamInterface<TDriftCase> {};

// The device clock has whole seconds and is read a moment before the tick, so the offsets keep
// clear of the 6-second edge; the edge itself is tested on ClockDrifts.
TEST_P(TClockDrift, ColoursTheClockFromSixSecondsApartInEitherDirection) {
  Sim.Update(
      [](sim::TDeviceModel& m) { m.ClockOffset = std::chrono::milliseconds(GetParam().OffsetMs); });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->Tick();
  ASSERT_NE(W->ClockLabel->text(), QStringLiteral("?"));
  EXPECT_EQ(W->ClockLabel->palette().color(QPalette::Window) == Olive, GetParam().Olive)
      << W->ClockLabel->text().toStdString() << " at "
      << QTime::currentTime().toString().toStdString();
  // The refresh of every tick brings a corrected clock back to the normal colour.
  Sim.Update([](sim::TDeviceModel& m) { m.ClockOffset = 0ms; });
  EXPECT_TRUE(test::WaitUntil([&] {
    W->Tick();
    QTest::qWait(50);
    return W->ClockLabel->palette().color(QPalette::Window) != Olive;
  }));
}

INSTANTIATE_TEST_SUITE_P(Offsets, TClockDrift,
                         ::testing::Values(TDriftCase{-4000, false}, TDriftCase{-7000, true},
                                           TDriftCase{5000, false}, TDriftCase{7500, true}),
                         [](const ::testing::TestParamInfo<TDriftCase>& Info) {
                           const int ms = Info.param.OffsetMs;
                           return std::string(ms < 0 ? "DeviceBehind" : "DeviceAhead") +
                                  std::to_string(ms < 0 ? -ms : ms) + "ms";
                         });

// A device clock inside the hour that the local zone's spring-forward skips is months off
// today's PC clock, and marked so.
TEST_F(TWindowOnDevice, AClockInsideTheSpringForwardHourIsMarkedAsDrifting) {
  const test::TLocalZone berlin("Europe/Berlin");
  Sim.Update([](sim::TDeviceModel& m) {
    m.RawClock = true;
    m.RawClockBytes = {0, 30, 2, 28, 3, 27, 0};  // 2027-03-28 02:30:00, a Sunday
  });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->Tick();
  EXPECT_EQ(W->ClockLabel->text(), QStringLiteral("02:30:00 28.03.27 Вс"));
  EXPECT_EQ(W->ClockLabel->palette().color(QPalette::Window), Olive);
}

TEST_F(TWindowOnDevice, ClockTextShowsTheFlagAndANamelessDayAndAnInvalidClockCountsAsDrift) {
  Sim.Update([](sim::TDeviceModel& m) {
    m.RawClock = true;
    m.RawClockBytes = {9, 5, 14, 21, 3, 13, 0x8F};  // day of week 7, Flag3 and Flag7 set
  });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->Tick();
  EXPECT_EQ(W->ClockLabel->text(), QStringLiteral("14:05:09 21.03.13 ?!"));
  Sim.Update([](sim::TDeviceModel& m) { m.RawClockBytes = {9, 5, 14, 21, 0, 13, 4}; });
  ASSERT_TRUE(test::WaitUntil([&] {
    W->Tick();
    QTest::qWait(50);
    return W->ClockLabel->text() == QStringLiteral("14:05:09 21.00.13 Чт");
  }));
  EXPECT_EQ(W->ClockLabel->palette().color(QPalette::Window), Olive);
}

TEST_F(TWindowOnDevice, ChoosingNotOnForADaySendsThatDayWithTheOtherTimeAsShown) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->Days[2].PowerOn->setFocus(Qt::MouseFocusReason);
  test::PickFromList(W->Days[2].PowerOn, 0);
  ASSERT_EQ(W->Days[2].PowerOn->currentText(), QStringLiteral("Не вкл."));
  // Opening the list and picking is no exit.
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_TRUE(RequestsFor(cmdSetOnOffTime).empty());
  test::TabAway();
  ASSERT_TRUE(WaitForRequests(cmdSetOnOffTime));
  EXPECT_EQ(RequestsFor(cmdSetOnOffTime)[0], (TBytes{0x53, 2, 0x00, 0, 0, 0x80, 0, 23}));
}

// The field shows the text typed until the edit's outcome is in, then the device's value.
TEST_F(TWindowOnDevice, ATypedTimeIsSentForItsDayAndTheGridShowsTheDeviceOnceStored) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  auto slow = std::make_shared<std::atomic<bool>>(true);
  sim::TFaults faults;
  faults.Ignore = [slow](const TBytes& Request) {
    return *slow && !Request.empty() && Request[0] == cmdSetOnOffTime;
  };
  Sim.SetFaults(faults);
  test::TypeInto(W->Days[0].PowerOff, QStringLiteral("7:15"));
  test::TabAway();
  ASSERT_TRUE(WaitForRequests(cmdSetOnOffTime));
  EXPECT_EQ(RequestsFor(cmdSetOnOffTime)[0], (TBytes{0x53, 0, 0x00, 0, 0, 0x80, 15, 7}));
  W->Tick();
  W->Tick();
  EXPECT_EQ(W->Days[0].PowerOff->currentText(), QStringLiteral("7:15"))
      << "the outcome is not in yet";
  *slow = false;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        W->Tick();
        return W->Days[0].PowerOff->currentText() == QStringLiteral("07:15:00");
      },
      30000))
      << "the second attempt is acknowledged";
  EXPECT_EQ(Sim.Model().Schedule[0].Off.Hour, 7);
  EXPECT_EQ(W->StatusText(), Connected);
}

// A television command holds the controller's mailbox until it ends, and the controller refuses
// every request meanwhile. An edit made then is held: the reload does not wipe it, and it
// reaches the device once the mailbox is free.
TEST_F(TWindowOnDevice, AnEditMadeWhileTheMailboxIsBusyIsSentOnceItIsFree) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  auto deaf = std::make_shared<std::atomic<bool>>(true);
  sim::TFaults faults;
  faults.Ignore = [deaf](const TBytes& Request) {
    return *deaf && !Request.empty() && Request[0] == cmdSetTvPower;
  };
  Sim.SetFaults(faults);
  test::Click(W->TvOnButton);
  ASSERT_TRUE(WaitForRequests(cmdSetTvPower));
  ASSERT_FALSE(W->Control()->MailboxFree());

  test::TypeInto(W->Days[0].PowerOff, QStringLiteral("7:15"));
  test::TabAway();
  test::PickFromList(W->TvInputField, 2);
  for (int tick = 0; tick < 3; ++tick) W->Tick();
  EXPECT_EQ(W->Days[0].PowerOff->currentText(), QStringLiteral("7:15"));
  EXPECT_EQ(W->TvInputField->currentText(), QStringLiteral("HDMI3"));
  EXPECT_TRUE(RequestsFor(cmdSetOnOffTime).empty());
  EXPECT_TRUE(RequestsFor(cmdSetCecParams).empty());

  *deaf = false;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        W->Tick();
        return !RequestsFor(cmdSetOnOffTime).empty() && !RequestsFor(cmdSetCecParams).empty();
      },
      30000));
  EXPECT_EQ(RequestsFor(cmdSetOnOffTime)[0], (TBytes{0x53, 0, 0x00, 0, 0, 0x80, 15, 7}));
  EXPECT_EQ(RequestsFor(cmdSetCecParams)[0], (TBytes{0x55, 10, 3}));
  EXPECT_TRUE(test::WaitUntil([&] {
    W->Tick();
    return W->Days[0].PowerOff->currentText() == QStringLiteral("07:15:00");
  }));
}

TEST_F(TWindowOnDevice, ATextThatIsNoTimeShowsTheErrorBoxAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::TBoxCloser closer;
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("abc"));
  test::TabAway();
  ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
  const test::TBox& box = closer.Boxes[0];
  EXPECT_EQ(box.Text, QStringLiteral("'abc' is not a valid time."));
  EXPECT_EQ(box.Title, QStringLiteral("Конфигурация контроллера QEV CEC RTC"));
  EXPECT_EQ(box.Icon, QMessageBox::Critical);
  EXPECT_EQ(box.Buttons, QMessageBox::Ok);
  // Once the user has left the field, the refused text gives way to the device's value.
  ASSERT_NE(QApplication::focusWidget(), W->Days[1].PowerOn);
  W->Tick();
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("07:00:00"));
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_TRUE(RequestsFor(cmdSetOnOffTime).empty());
  EXPECT_EQ(closer.Boxes.size(), 1u);
}

TEST_F(TWindowOnDevice, ThePickedDailyTimeFillsTheRowAndLeavingItSendsTheWholeWeek) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->DailyPowerOnField->setFocus(Qt::MouseFocusReason);
  test::PickFromList(W->DailyPowerOnField, 7);
  for (QComboBox* combo :
       {W->Days[1].PowerOn, W->Days[2].PowerOn, W->Days[3].PowerOn, W->Days[4].PowerOn,
        W->Days[5].PowerOn, W->Days[6].PowerOn, W->Days[0].PowerOn}) {
    EXPECT_EQ(combo->currentText(), QStringLiteral("06:00")) << combo->objectName().toStdString();
  }
  EXPECT_EQ(W->Days[2].PowerOff->currentText(), QStringLiteral("23:00:00"));
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_TRUE(RequestsFor(cmdSetOnOffTime).empty());

  test::TabAway();
  ASSERT_TRUE(WaitForRequests(cmdSetOnOffTime, 7));
  const std::vector<TBytes> sent = RequestsFor(cmdSetOnOffTime);
  const TBytes off[7] = {{0x80, 30, 22}, {0, 0, 0}, {0x80, 0, 23}, {0, 0, 0},
                         {0, 0, 0},      {0, 0, 0}, {0, 0, 0}};
  for (std::uint8_t day = 0; day < 7; ++day) {
    EXPECT_EQ(sent[day], (TBytes{0x53, day, 0x80, 0, 6, off[day][0], off[day][1], off[day][2]}))
        << int(day);
  }
  // Each day shows the device's value once its edit is stored.
  ASSERT_TRUE(test::WaitUntil([&] {
    W->Tick();
    return W->Days[0].PowerOn->currentText() == QStringLiteral("06:00:00");
  }));
  EXPECT_EQ(W->Days[2].PowerOff->currentText(), QStringLiteral("23:00:00"));
}

TEST_F(TWindowOnDevice, LeavingTheEmptyDailyComboSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  W->DailyPowerOffField->setFocus(Qt::MouseFocusReason);
  test::TabAway();
  ASSERT_EQ(QApplication::focusWidget(), W->Days[1].PowerOn);
  for (int tick = 0; tick < 4; ++tick) W->Tick();
  EXPECT_EQ(W->DailyPowerOffField->currentText(), QString());
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_TRUE(RequestsFor(cmdSetOnOffTime).empty());
}

TEST_F(TWindowOnDevice, ChoosingAnInputSendsBothCecValues) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  ASSERT_EQ(W->CecAddressField->currentText(), QStringLiteral("A"));
  test::PickFromList(W->TvInputField, 2);
  ASSERT_TRUE(WaitForRequests(cmdSetCecParams));
  EXPECT_EQ(RequestsFor(cmdSetCecParams)[0], (TBytes{0x55, 10, 3}));
  W->Tick();
  EXPECT_EQ(W->TvInputField->currentText(), QStringLiteral("HDMI3"));
}

// A CEC value the device holds that the lists do not offer (address 0, input 12) is shown as
// the device holds it, marked as outside the list, at the connection and at every refresh; it
// writes nothing when picked again, and goes once the device is read holding a listed value.
TEST_F(TWindowOnDevice, CecValuesOutsideTheListsAreShownAndMarked) {
  Sim.Update([](sim::TDeviceModel& m) {
    m.LogicalAddress = 3;
    m.HdmiInput = 2;
  });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  ASSERT_EQ(W->CecAddressField->currentText(), QStringLiteral("3"));
  ASSERT_EQ(W->TvInputField->currentText(), QStringLiteral("HDMI2"));
  Sim.Update([](sim::TDeviceModel& m) {
    m.LogicalAddress = 0;
    m.HdmiInput = 12;
  });
  SlowReplies();
  test::Click(W->ConnectButton);
  ASSERT_TRUE(TickUntilStatus(QStringLiteral("Установка соединения с устройством")));
  ASSERT_TRUE(test::TickWhenConnected(*W));
  const auto expectOutside = [&](const char* When) {
    for (const auto& [field, text] : {std::pair{W->CecAddressField, QStringLiteral("0")},
                                      std::pair{W->TvInputField, QStringLiteral("HDMI12")}}) {
      EXPECT_EQ(field->currentText(), text) << When;
      EXPECT_TRUE(field->property("outside").toBool()) << When;
      EXPECT_FALSE(field->property("refused").toBool()) << When;
      EXPECT_EQ(field->toolTip(), QStringLiteral("Устройство хранит значение вне списка")) << When;
      EXPECT_EQ(field->accessibleDescription(), field->toolTip()) << When;
    }
  };
  expectOutside("at the connection");
  W->Tick();
  expectOutside("at the refresh");
  EXPECT_EQ(W->CecAddressField->count(), 16);
  Sim.ClearRequests();
  test::PickFromList(W->TvInputField, 8);
  W->Tick();
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  for (const auto& request : Sim.Requests()) {
    EXPECT_NE(request.front(), cmdSetCecParams) << "the device's own value picked again is no edit";
  }
  expectOutside("picked again");

  Sim.Update([](sim::TDeviceModel& m) {
    m.LogicalAddress = 7;
    m.HdmiInput = 3;
  });
  // The refresh does not read the CEC pair again; the next connection does.
  const std::uint32_t connections = W->Control()->GetConnectionCount();
  test::Click(W->ConnectButton);
  ASSERT_TRUE(test::WaitUntil([&] {
    W->Tick();
    QTest::qWait(20);
    return W->Control()->GetConnectionCount() > connections &&
           W->TvInputField->currentText() == QStringLiteral("HDMI3");
  })) << W->TvInputField->currentText().toStdString();
  EXPECT_EQ(W->CecAddressField->currentText(), QStringLiteral("7"));
  for (QComboBox* field : {W->CecAddressField, W->TvInputField}) {
    EXPECT_FALSE(field->property("outside").toBool());
    EXPECT_TRUE(field->toolTip().isEmpty());
  }
  EXPECT_EQ(W->CecAddressField->count(), 15);
  EXPECT_EQ(W->TvInputField->count(), 8);
}

// Until the answer is in, the status says the state is being asked; the state shows at the
// first tick after the device answered, and stays.
TEST_F(TWindowOnDevice, TelevisionStatusAppearsOnceTheDeviceAnswered) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::Click(W->TvStatusButton);
  ASSERT_TRUE(WaitForRequests(cmdGetTvPowerState));
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  EXPECT_EQ(W->StatusText(), QStringLiteral("Состояние телевизора: запрашивается"));
  W->Tick();
  EXPECT_EQ(W->StatusText(), QStringLiteral("Состояние телевизора: Выключен"));
  W->Tick();
  EXPECT_EQ(W->StatusText(), QStringLiteral("Состояние телевизора: Выключен"));
}

TEST_F(TWindowOnDevice, CommandButtonsReachTheDevice) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::Click(W->TvOnButton);
  ASSERT_TRUE(WaitForRequests(cmdSetTvPower));
  EXPECT_EQ(RequestsFor(cmdSetTvPower)[0], (TBytes{0x56, 1}));
  // The worker holds a command until its reply is read; one pressed before would wait for a
  // tick, and none comes here.
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  test::Click(W->TvOffButton);
  ASSERT_TRUE(WaitForRequests(cmdSetTvPower, 2));
  EXPECT_EQ(RequestsFor(cmdSetTvPower)[1], (TBytes{0x56, 0}));
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->MailboxFree(); }));
  Sim.Update([](sim::TDeviceModel& m) { m.ClockOffset = -1h; });
  test::Click(W->SyncClockButton);
  ASSERT_TRUE(WaitForRequests(cmdSetCurrentTime));
  const TBytes sync = RequestsFor(cmdSetCurrentTime)[0];
  ASSERT_EQ(sync.size(), 8u);
  const QDateTime now = QDateTime::currentDateTime();
  const int hour = sync[3];
  EXPECT_TRUE(hour == now.time().hour() || hour == (now.time().hour() + 23) % 24) << hour;
  EXPECT_EQ(sync[6], now.date().year() - 2000);
  EXPECT_EQ(sync[7] & 0x07, now.date().dayOfWeek() % 7);
}

}  // namespace
}  // namespace qev
