// What the user types and picks, against the simulated device: typing is never wiped by the
// grid's reload, a mistake brings one error box, a reconnect never writes the previous device's
// values, and the port field takes links, a port plugged in later and the Enter key. Refresh
// ticks are run by the tests; the window's own timer is stopped.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "control/qev_control.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "ui/main_window.h"
#include "ui_support.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}

namespace qev {
namespace {

using TBytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const QString Connected = QStringLiteral("Установлено соединение с устройством");
const QString ConnectError = QStringLiteral("Произошла ошибка при подключении к устройству");

std::vector<TBytes> RequestsFor(sim::TDeviceSimulator& Sim, std::uint8_t Code) {
  std::vector<TBytes> found;
  for (const TBytes& request : Sim.Requests()) {
    if (!request.empty() && request[0] == Code) found.push_back(request);
  }
  return found;
}

class TWindowInput : public ::testing::Test {
 protected:
  void Open(TPortLister Lister) {
    W = std::make_unique<TfMain>(std::move(Lister));
    W->TickTimer()->stop();
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
  }

  void OpenAndConnect() {
    ASSERT_NO_FATAL_FAILURE(Open(test::FixedPorts({Sim.ListedName()})));
    test::Click(W->ConnectButton);
    ASSERT_TRUE(test::TickWhenConnected(*W));
    Sim.ClearRequests();
  }

  bool TickUntilStatus(const QString& Text) {
    return test::WaitUntil(
        [&] {
          W->Tick();
          return W->StatusText() == Text;
        },
        10000);
  }

  // Waits until the device has received a schedule write for Day that reads Expected.
  bool WaitForDayWrite(const TBytes& Expected) {
    return test::WaitUntil([&] {
      for (const TBytes& sent : RequestsFor(Sim, cmdSetOnOffTime)) {
        if (sent == Expected) return true;
      }
      return false;
    });
  }

  // A refresh tick whose re-read the worker has taken, so that the next edit finds the
  // controller's mailbox empty. Nothing else may be under way when it is called.
  bool Tick() {
    Sim.ClearRequests();
    W->Tick();
    return test::WaitUntil([&] { return !RequestsFor(Sim, cmdGetDeviceStatus).empty(); });
  }

  // Lets a pending error box open and the closer press OK, then gives the focus back to the
  // window, as the box does on closing.
  void Settle() {
    QTest::qWait(150);
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
  }

  bool WaitForRequest(std::uint8_t Code) {
    return test::WaitUntil([&] { return !RequestsFor(Sim, Code).empty(); });
  }

  sim::TDeviceSimulator Sim;
  std::unique_ptr<TfMain> W;
};

TEST_F(TWindowInput, TypingIntoTheNextDayWhileTheGridReloadsReachesTheDevice) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::TBoxCloser closer;
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:15"));
  test::TabAway();
  ASSERT_TRUE(WaitForDayWrite({0x53, 1, 0x80, 15, 7, 0x00, 0, 0}));
  ASSERT_TRUE(WaitForRequest(cmdGetOnOffTime));  // its read-back
  test::TabAway();  // past Monday's power-off field into Tuesday's power-on field
  ASSERT_EQ(QApplication::focusWidget(), W->Days[2].PowerOn);

  test::TypeInto(W->Days[2].PowerOn, QStringLiteral("6:"));
  // Monday's edit scheduled a reload; it comes while Tuesday is half typed.
  ASSERT_TRUE(Tick());
  ASSERT_TRUE(Tick());
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("07:15:00"));
  EXPECT_EQ(W->Days[2].PowerOn->currentText(), QStringLiteral("6:"));
  QTest::keyClicks(W->Days[2].PowerOn, QStringLiteral("30"));
  EXPECT_EQ(W->Days[2].PowerOn->currentText(), QStringLiteral("6:30"));
  test::TabAway();
  EXPECT_TRUE(WaitForDayWrite({0x53, 2, 0x80, 30, 6, 0x00, 0, 0}));
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_TRUE(closer.Boxes.empty());
}

TEST_F(TWindowInput, TimesCopiedFromTheDailyFieldSurviveAReloadUntilItIsLeft) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::TypeInto(W->Days[0].PowerOff, QStringLiteral("7:15"));
  test::TabAway();
  ASSERT_TRUE(WaitForDayWrite({0x53, 0, 0x00, 0, 0, 0x80, 15, 7}));
  ASSERT_TRUE(WaitForRequest(cmdGetOnOffTime));
  test::TypeInto(W->DailyPowerOffField, QStringLiteral("22:00"));
  ASSERT_TRUE(Tick());
  ASSERT_TRUE(Tick());  // Sunday's reload
  EXPECT_EQ(W->Days[0].PowerOff->currentText(), QStringLiteral("22:00"));
  test::TabAway();
  for (std::uint8_t day = 0; day < 7; ++day) {
    EXPECT_TRUE(WaitForDayWrite({0x53, day, 0x00, 0, 0, 0x80, 0, 22})) << int(day);
  }
}

TEST_F(TWindowInput, ADailyTextThatIsNoTimeStaysInItsFieldAndBringsOneBox) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::TBoxCloser closer;
  test::TypeInto(W->DailyPowerOnField, QStringLiteral("abc"));
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("Не вкл."));
  EXPECT_EQ(W->Days[0].PowerOn->currentText(), QStringLiteral("Не вкл."));
  test::TabAway();
  ASSERT_NO_FATAL_FAILURE(Settle());
  ASSERT_EQ(closer.Boxes.size(), 1u);
  EXPECT_EQ(closer.Boxes[0].Text, QStringLiteral("'abc' is not a valid time."));
  // Moving on through the days and clicking a television button brings no further box.
  for (int step = 0; step < 4; ++step) {
    test::TabAway();
    ASSERT_NO_FATAL_FAILURE(Settle());
  }
  QTest::mouseClick(W->TvOnButton, Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(closer.Boxes.size(), 1u);
  EXPECT_TRUE(RequestsFor(Sim, cmdSetOnOffTime).empty());
}

TEST_F(TWindowInput, ADayMistakeBringsOneBoxForThatFieldAndItsCorrectionSurvivesTheReload) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  test::TBoxCloser closer;
  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("abc"));
  test::TabAway();
  ASSERT_NO_FATAL_FAILURE(Settle());
  ASSERT_EQ(closer.Boxes.size(), 1u);
  EXPECT_EQ(closer.Boxes[0].Text, QStringLiteral("'abc' is not a valid time."));
  ASSERT_EQ(QApplication::focusWidget(), W->Days[1].PowerOff);
  // Leaving the untouched power-off field of the same day: no box for the other field.
  test::TabAway();
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(closer.Boxes.size(), 1u);

  test::TypeInto(W->Days[1].PowerOn, QStringLiteral("7:30"));
  for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(Tick());
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("7:30"));
  test::TabAway();
  EXPECT_TRUE(WaitForDayWrite({0x53, 1, 0x80, 30, 7, 0x00, 0, 0}));
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(closer.Boxes.size(), 1u);
}

// Two controllers behind one name: a link that points at the first, then at the second. The
// port list names the link relative to the port prefix, as it names the machine's own ports.
TEST_F(TWindowInput, AReconnectBetweenTwoTicksShowsTheNewDeviceAndNeverWritesTheOldOnesValues) {
  sim::TDeviceSimulator second;
  Sim.Update([](sim::TDeviceModel& m) {
    m.Schedule[1].Times() = {support::At(7, 15), support::At(22, 30)};  // Monday 07:15 to 22:30
    m.LogicalAddress = 4;
  });
  second.Update([](sim::TDeviceModel& m) {
    m.NameBytes = {'0', '2', '0', '7'};
    m.LogicalAddress = 11;
  });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path link = fs::path(dir.path().toStdString()) / "port";
  fs::create_symlink(Sim.Path(), link);
  const std::string listed = ".." + link.string();
  ASSERT_NO_FATAL_FAILURE(Open(test::FixedPorts({listed})));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(test::TickWhenConnected(*W));
  ASSERT_EQ(W->DeviceNameLabel->text(), QStringLiteral("QEV CEC RTC 0105"));
  ASSERT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("07:15:00"));

  fs::remove(link);
  fs::create_symlink(second.Path(), link);
  const std::uint32_t before = W->Control()->GetConnectionCount();
  test::Click(W->ConnectButton);
  ASSERT_TRUE(test::WaitUntil([&] { return W->Control()->GetConnectionCount() == before + 1; }));
  // Connected again before any tick: leaving a day field and picking a CEC input send nothing.
  const std::uint64_t posted = W->Control()->RequestsPosted();
  W->Days[1].PowerOn->setFocus(Qt::MouseFocusReason);
  test::TabAway();
  test::PickFromList(W->TvInputField, 2);
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_EQ(W->Control()->RequestsPosted(), posted);
  EXPECT_TRUE(RequestsFor(second, cmdSetOnOffTime).empty());
  EXPECT_TRUE(RequestsFor(second, cmdSetCecParams).empty());

  W->Tick();
  EXPECT_EQ(W->StatusText(), Connected);
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("QEV CEC RTC 0207"));
  EXPECT_EQ(W->CecAddressField->currentText(), QStringLiteral("B"));
  EXPECT_EQ(W->TvInputField->currentText(), QStringLiteral("HDMI1"));
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("Не вкл."));
  EXPECT_EQ(W->Days[1].PowerOff->currentText(), QStringLiteral("Не выкл."));
  W->Days[1].PowerOn->setFocus(Qt::MouseFocusReason);
  test::TabAway();
  ASSERT_TRUE(test::WorkerIdle(*W));
  EXPECT_TRUE(RequestsFor(second, cmdSetOnOffTime).empty());
}

TEST_F(TWindowInput, ALinkToAListedPortConnectsThroughItsTarget) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path byId = fs::path(dir.path().toStdString()) / "serial" / "by-id";
  fs::create_directories(byId);
  const fs::path stable = byId / "usb-QEV_CEC_RTC_0105-if00";
  fs::create_symlink(Sim.Path(), stable);
  ASSERT_NO_FATAL_FAILURE(Open(test::FixedPorts({Sim.ListedName()})));

  // Enter in the port field connects.
  test::TypeInto(W->PortField, QString::fromStdString(stable.string()));
  QTest::keyClick(W->PortField, Qt::Key_Return);
  ASSERT_TRUE(test::TickWhenConnected(*W));
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("QEV CEC RTC 0105"));
  // The field keeps the stable name: the connection follows it at every connect and retry.
  EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(stable.string()));
}

// A port the user made (here a pseudo-terminal, typed as itself and through a link of their
// own) connects though the machine's list does not hold it; what is not a terminal, or not
// there, is told as such and nothing is opened. A search keeps that connection while its device
// answers; once it does not, the search finds the device of the list.
TEST_F(TWindowInput, APortTheUserNamesConnectsWhenItIsATerminalAndTheSearchKeepsToTheList) {
  sim::TDeviceSimulator unlisted;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path link = fs::path(dir.path().toStdString()) / "ttyV0";
  fs::create_symlink(unlisted.Path(), link);
  const fs::path file = fs::path(dir.path().toStdString()) / "notes.txt";
  { std::ofstream(file) << "not a port\n"; }
  const fs::path missing = fs::path(dir.path().toStdString()) / "ttyV9";
  ASSERT_NO_FATAL_FAILURE(Open(test::FixedPorts({Sim.ListedName()})));

  struct TRefused {
    fs::path Typed;
    QString Reason;
  };
  const TRefused refused[] = {
      {file, QString::fromStdString(file.string()) +
                 QStringLiteral(" не является последовательным портом")},
      {missing, QStringLiteral("порт ") + QString::fromStdString(missing.string()) +
                    QStringLiteral(" не найден")},
      // A bare name is the port of that name under /dev; a name with a / is a path, a relative
      // one from the working folder.
      {"ttyQEV-none", QStringLiteral("порт /dev/ttyQEV-none не найден")},
      {"qev-none/ttyV0",
       QStringLiteral("порт ") +
           QString::fromStdString((fs::current_path() / "qev-none/ttyV0").string()) +
           QStringLiteral(" не найден")},
  };
  for (const TRefused& c : refused) {
    test::TypeInto(W->PortField, QString::fromStdString(c.Typed.string()));
    QTest::keyClick(W->PortField, Qt::Key_Return);
    EXPECT_TRUE(TickUntilStatus(ConnectError + QStringLiteral(": ") + c.Reason))
        << c.Typed << ": " << W->StatusText().toStdString();
  }
  EXPECT_TRUE(Sim.Requests().empty());
  EXPECT_TRUE(unlisted.Requests().empty());

  // A connection counts once the controller has made it anew: the state alone may still be
  // the previous connection's. The count is read before the tick, so that the tick that is
  // looked at has seen the new connection.
  const auto connectedAgain = [this](std::uint32_t Before) {
    return test::WaitUntil([&] {
      const bool made = W->Control()->GetConnectionCount() > Before;
      W->Tick();
      return made && W->StatusText() == Connected;
    });
  };
  for (const fs::path& typed : {fs::path(unlisted.Path()), link}) {
    const std::uint32_t before = W->Control()->GetConnectionCount();
    test::TypeInto(W->PortField, QString::fromStdString(typed.string()));
    QTest::keyClick(W->PortField, Qt::Key_Return);
    ASSERT_TRUE(connectedAgain(before)) << typed;
    EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(typed.string()));
    EXPECT_FALSE(unlisted.Requests().empty());
    EXPECT_TRUE(Sim.Requests().empty());
    // The port is not added to the list.
    W->PortField->showPopup();
    EXPECT_EQ(W->PortField->count(), 1);
    W->PortField->hidePopup();
    unlisted.ClearRequests();
  }

  const std::uint32_t before = W->Control()->GetConnectionCount();
  test::Click(W->SearchButton);
  ASSERT_TRUE(test::WaitUntil([&] {
    W->Tick();
    return W->Control()->MailboxFree() && !W->Control()->GetSearchLog().empty() &&
           W->StatusText() == Connected;
  }));
  EXPECT_EQ(W->Control()->GetConnectionCount(), before) << "the connection was made anew";
  EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(link.string()));

  // No refresh may be under way when the device goes silent: the search would wait behind its
  // silence. Nothing runs between the worker found idle and the click.
  ASSERT_TRUE(test::WorkerIdle(*W));
  sim::TFaults mute;
  mute.Silent = true;
  unlisted.SetFaults(mute);
  test::Click(W->SearchButton);
  ASSERT_TRUE(connectedAgain(before));
  EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(Sim.Path()));
  EXPECT_FALSE(Sim.Requests().empty());
}

TEST_F(TWindowInput, EnterOnAFocusedButtonPressesIt) {
  ASSERT_NO_FATAL_FAILURE(Open(test::FixedPorts({Sim.ListedName()})));
  W->SearchButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(W->SearchButton, Qt::Key_Return);
  ASSERT_TRUE(test::TickWhenConnected(*W));
  Sim.ClearRequests();
  W->TvStatusButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(W->TvStatusButton, Qt::Key_Enter);
  EXPECT_TRUE(test::WaitUntil([&] { return !RequestsFor(Sim, cmdGetTvPowerState).empty(); }));
}

TEST_F(TWindowInput, ThePortListIsReadAgainEachTimeItOpensAndKeepsWhatTheFieldShows) {
  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"ttyUSB0"});
  ASSERT_NO_FATAL_FAILURE(Open([names] { return *names; }));
  ASSERT_EQ(W->PortField->count(), 1);
  names->push_back("ttyACM0");
  W->PortField->showPopup();
  EXPECT_EQ(W->PortField->count(), 2);
  EXPECT_EQ(W->PortField->itemText(1), QStringLiteral("/dev/ttyACM0"));
  EXPECT_EQ(W->PortField->currentText(), QStringLiteral("/dev/ttyUSB0"));
  W->PortField->hidePopup();

  test::TypeInto(W->PortField, QStringLiteral("/dev/typed"));
  names->erase(names->begin());
  W->PortField->showPopup();
  EXPECT_EQ(W->PortField->count(), 1);
  EXPECT_EQ(W->PortField->itemText(0), QStringLiteral("/dev/ttyACM0"));
  EXPECT_EQ(W->PortField->currentText(), QStringLiteral("/dev/typed"));
  W->PortField->hidePopup();
}

}  // namespace
}  // namespace qev
