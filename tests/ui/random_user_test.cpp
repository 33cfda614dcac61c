// The seeded random run on the real window: a random user against a random device. The user
// types times (entries of the list and others), picks from the lists, uses the daily column,
// tabs away and back, picks CEC values and presses the clock and television buttons; the device
// holds an on-time no day has, refuses writes, stores them without a word, acknowledges them
// without storing them, goes silent, answers late (a read's reply up to 10 s after its attempt
// gave up), twice, in pieces or after a damaged frame, holds its replies back, is unplugged
// and comes back as another device behind the same link, or another device takes the link.
// After every tick of the window:
//   - each field shows what the device the window shows holds (a time no day has, or a CEC
//     value outside its list, as held and marked so), or has the focus, or is marked
//     (property, style, tooltip and accessible description), or shows an edit of the user made
//     for that device no longer ago than an edit's outcome may take;
//   - every value a device was written is one it held or one the user entered while the window
//     showed that device.
// QEV_RANDOM_SEED replays a seed (the build's QEV_UI_RANDOM_SEED otherwise, 0 for a new one),
// QEV_RANDOM_STEPS sets the number of steps, which the run's parts share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <tuple>

#include "control/qev_control.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "ui/main_window.h"
#include "ui_support.h"

namespace qev {
namespace {

using TBytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A value of one field: (row, day, enabled, minute, hour) of the grid, or (3, 0, value) for the
// logical address and (4, 0, value) for the HDMI input.
using TValue = std::tuple<int, int, int, int, int>;

// An edit's outcome may take this long: every attempt of a write and its read-back meeting
// silence, or the loss of the line noticed.
constexpr qint64 kOutcomeMs = 45'000;

struct TDevice {
  std::unique_ptr<sim::TDeviceSimulator> Sim;
  QString Name;
  std::set<TValue> Allowed;  // what it held, and what the user entered while it was shown
  bool Gone = false;         // unplugged
};

TValue DayValue(int Row, int Day, const TScheduleDay& D) {
  const TSwitchTime& time = Row == 1 ? D.On : D.Off;
  if (!time.Enabled) return {Row, Day, 0, 0, 0};
  return {Row, Day, 1, time.Minute, time.Hour};
}

// As the field shows the value: a time no day has says so.
QString ValueText(const TValue& V) {
  const auto [row, day, enabled, minute, hour] = V;
  if (enabled == 0) return row == 1 ? QStringLiteral("Не вкл.") : QStringLiteral("Не выкл.");
  const QString time = QString::asprintf("%.2d:%.2d:00", hour, minute);
  return hour > 23 ? time + QStringLiteral(" — недопустимое значение в устройстве") : time;
}

class TRandomUser : public ::testing::Test {
 protected:
  std::mt19937 Random;
  // The late replies' own draws, made on the simulators' threads.
  std::mutex DeferLock;
  std::minstd_rand DeferRandom;
  int Pick(int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); }

  QTemporaryDir Dir;
  std::string Link;
  std::vector<TDevice> Devices;
  std::size_t Behind = 0;  // the device behind the link
  std::unique_ptr<TfMain> W;
  // Per field: the values the user entered into it, with the time and the device shown.
  struct TEntered {
    TValue Value;
    qint64 At;
  };
  std::map<const QComboBox*, std::vector<TEntered>> Entered;
  QElapsedTimer Clock;
  std::size_t Shown = SIZE_MAX;  // the device the window shows, by its name

  std::size_t AddDevice() {
    TDevice d;
    d.Sim = std::make_unique<sim::TDeviceSimulator>();
    const int n = static_cast<int>(Devices.size());
    d.Name = QString::asprintf("07%.2d", n);
    const std::string name = d.Name.toStdString();
    d.Sim->Update([&](sim::TDeviceModel& m) {
      m.NameBytes = {std::uint8_t(name[0]), std::uint8_t(name[1]), std::uint8_t(name[2]),
                     std::uint8_t(name[3])};
      for (std::uint8_t day = 0; day < 7; ++day) {
        // A time used or not, on a step of MinuteStep minutes; one not used is held as zeros.
        const auto time = [&](bool Enabled, int MinuteStep) {
          if (!Enabled) return TSwitchTime{};
          const int hour = Pick(24);
          return support::At(hour, Pick(4) * MinuteStep);
        };
        const bool on = Pick(3) != 0;
        const TSwitchTime onTime = time(on, 15);
        const bool off = Pick(2) != 0;
        m.Schedule[day] = support::Day(day, {onTime, time(off, 10)});
      }
      // Now and then a device holds an on-time no day has.
      if (Pick(4) == 0) {
        auto& s = m.Schedule[static_cast<std::size_t>(Pick(7))];
        s.On.Enabled = 1;
        s.On.Hour = std::uint8_t(24 + Pick(8));
      }
      m.LogicalAddress = std::uint8_t(Pick(5) == 0 ? 0 : 1 + Pick(15));
      m.HdmiInput = std::uint8_t(Pick(5) == 0 ? 9 : 1 + Pick(8));
    });
    const sim::TDeviceModel m = d.Sim->Model();
    for (int day = 0; day < 7; ++day) {
      d.Allowed.insert(DayValue(1, day, m.Schedule[day]));
      d.Allowed.insert(DayValue(2, day, m.Schedule[day]));
    }
    d.Allowed.insert({3, 0, m.LogicalAddress, 0, 0});
    d.Allowed.insert({4, 0, m.HdmiInput, 0, 0});
    Devices.push_back(std::move(d));
    return Devices.size() - 1;
  }

  void PointLinkAt(std::size_t Index) {
    const std::string temporary = Link + ".new";
    fs::remove(temporary);
    fs::create_symlink(Devices[Index].Sim->Path(), temporary);
    fs::rename(temporary, Link);
    Behind = Index;
  }

  QComboBox* GridField(int Row, int Day) {
    const TfMain::TDayRow& day = W->Days[static_cast<std::size_t>(Day)];
    return Row == 1 ? day.PowerOn : day.PowerOff;
  }

  // What the user enters into a grid field: an entry of its list (index), or a time.
  TValue Enter(QComboBox* Field, int Row, int Day) {
    if (Pick(3) == 0) {
      const int index = Pick(25);
      Field->setFocus(Qt::MouseFocusReason);
      test::PickFromList(Field, index);
      return index == 0 ? TValue{Row, Day, 0, 0, 0} : TValue{Row, Day, 1, 0, index - 1};
    }
    const int hour = Pick(24);
    const int minute = Pick(2) == 0 ? 0 : Pick(60);
    const QString text = minute == 0 && Pick(2) == 0 ? QString::asprintf("%.2d:00", hour)
                                                     : QString::asprintf("%d:%.2d", hour, minute);
    test::TypeInto(Field, text);
    return {Row, Day, 1, minute, hour};
  }

  void Note(QComboBox* Field, const TValue& Value) {
    Entered[Field].push_back({Value, Clock.elapsed()});
    if (Shown != SIZE_MAX) Devices[Shown].Allowed.insert(Value);
  }

  void UserStep() {
    const int action = Pick(100);
    if (action < 35) {
      const int row = 1 + Pick(2);
      const int day = Pick(7);
      QComboBox* field = GridField(row, day);
      Note(field, Enter(field, row, day));
      if (Pick(3) != 0) test::TabAway();
    } else if (action < 45) {
      const int row = 1 + Pick(2);
      QComboBox* daily = row == 1 ? W->DailyPowerOnField : W->DailyPowerOffField;
      const TValue value = Enter(daily, row, 0);
      for (int day = 0; day < 7; ++day) {
        const auto [r, d, enabled, minute, hour] = value;
        Note(GridField(row, day), TValue{row, day, enabled, minute, hour});
      }
      if (Pick(2) != 0) test::TabAway();
    } else if (action < 60) {
      if (QApplication::focusWidget() != nullptr) test::TabAway();
    } else if (action < 68) {
      const bool address = Pick(2) == 0;
      QComboBox* cec = address ? W->CecAddressField : W->TvInputField;
      const int index = Pick(cec->count());
      // The entry of a device value outside the list carries that value.
      const QVariant outside = cec->itemData(index);
      cec->setFocus(Qt::MouseFocusReason);
      test::PickFromList(cec, index);
      Note(cec, TValue{address ? 3 : 4, 0, outside.isValid() ? outside.toInt() : index + 1, 0, 0});
    } else if (action < 72) {
      test::Click(W->SyncClockButton);
    } else if (action < 76) {
      test::Click(Pick(3) == 0 ? W->TvOnButton : Pick(2) == 0 ? W->TvOffButton : W->TvStatusButton);
    } else if (action < 80) {
      W->SyncClockButton->setFocus(Qt::MouseFocusReason);
    }
  }

  int FaultSteps = 0;
  void DeviceStep() {
    sim::TDeviceSimulator& device = *Devices[Behind].Sim;
    if (FaultSteps > 0 && --FaultSteps == 0) device.SetFaults({});
    const int action = Pick(1000);
    if (action < 40 && FaultSteps == 0) {
      sim::TFaults f;
      const auto writes = [](const TBytes& R) {
        return !R.empty() && (R[0] == cmdSetOnOffTime || R[0] == cmdSetCecParams);
      };
      switch (Pick(11)) {
        case 0:
          f.Ignore = writes;
          break;
        case 1:
          f.Mute = writes;
          break;
        case 2:
          f.Silent = true;
          break;
        case 3:
          f.DelayMs = 200 + static_cast<std::uint32_t>(Pick(800));
          break;
        case 4:
          f.RepeatReply = true;
          f.RepeatGapMs = static_cast<std::uint32_t>(Pick(80));
          break;
        case 5:
          f.SplitReply = true;
          break;
        case 6:
          f.CutFrameBefore = true;
          break;
        case 7:
          f.HoldBack = true;
          break;
        case 8:
          // Acknowledged, and the device keeps what it held.
          f.Forget = writes;
          break;
        case 9:
          // A read's reply comes up to 10 s late, after its attempt gave up, while the device
          // goes on answering the requests that follow.
          f.Defer = [this](const TBytes& R) -> std::uint32_t {
            const bool read = !R.empty() && (R[0] == cmdGetOnOffTime || R[0] == cmdGetCecParams);
            std::lock_guard<std::mutex> guard(DeferLock);
            return read && DeferRandom() % 3 == 0 ? 1000 + DeferRandom() % 9000 : 0;
          };
          break;
        default: {
          const int day = Pick(7);
          f.Ignore = [day](const TBytes& R) {
            return R.size() > 1 && R[0] == cmdSetOnOffTime && R[1] == day;
          };
        }
      }
      device.SetFaults(f);
      FaultSteps = 5 + Pick(60);
    } else if (action < 46) {
      // Unplugged; another device comes back behind the link.
      device.Unplug();
      Devices[Behind].Gone = true;
      FaultSteps = 0;
      PointLinkAt(AddDevice());
    } else if (action < 50) {
      // Another device takes the link while this one stays on its own port.
      device.SetFaults({});
      FaultSteps = 0;
      std::size_t other =
          Pick(2) == 0 ? AddDevice() : static_cast<std::size_t>(Pick(int(Devices.size())));
      if (!Devices[other].Gone) PointLinkAt(other);
    }
  }

  // A connection that stays down for long: the user connects again to the link.
  qint64 DownSince = -1;
  void Reconnect() {
    if (W->Control()->GetState() == stConnected) {
      DownSince = -1;
      return;
    }
    if (DownSince < 0) DownSince = Clock.elapsed();
    if (Clock.elapsed() - DownSince < 3000 || !W->Control()->MailboxFree()) return;
    test::TypeInto(W->PortField, QString::fromStdString(Link));
    test::Click(W->ConnectButton);
    DownSince = Clock.elapsed();
  }

  static bool Marked(const QComboBox* Field) {
    return (Field->property("refused").toBool() || Field->property("unconfirmed").toBool()) &&
           !Field->styleSheet().isEmpty() && !Field->toolTip().isEmpty() &&
           !Field->accessibleDescription().isEmpty();
  }
  bool Recent(const QComboBox* Field, const QString& Text) {
    for (const TEntered& e : Entered[Field]) {
      if (Clock.elapsed() - e.At > kOutcomeMs) continue;
      const auto [row, day, value, minute, hour] = e.Value;
      if (row >= 3 ? Field->currentIndex() == value - 1
                   : ValueText(e.Value) == Text ||
                         Text.startsWith(QString::asprintf("%d:%.2d", hour, minute)) ||
                         Text.startsWith(QString::asprintf("%.2d:%.2d", hour, minute))) {
        return true;
      }
    }
    return false;
  }

  void CheckFields(int Step) {
    // While the settings are greyed the user's keys change nothing; the last device shown
    // stays the one the user works on.
    if (!W->Days[2].PowerOn->isEnabled()) return;
    Shown = SIZE_MAX;
    for (std::size_t i = 0; i < Devices.size(); ++i) {
      if (W->DeviceNameLabel->text().endsWith(QLatin1Char(' ') + Devices[i].Name)) Shown = i;
    }
    if (Shown == SIZE_MAX) {
      ADD_FAILURE() << "step " << Step << ": the window names a device that none is: "
                    << W->DeviceNameLabel->text().toStdString();
      return;
    }
    ++ConnectedSteps;
    const sim::TDeviceModel m = Devices[Shown].Sim->Model();
    const auto check = [&](const QComboBox* Field, const QString& Held, bool Matches) {
      if (Matches || Field->hasFocus() || Field->view()->isVisible() || Marked(Field) ||
          Recent(Field, Field->currentText())) {
        return;
      }
      ADD_FAILURE() << "step " << Step << ": " << Field->objectName().toStdString() << " shows "
                    << Field->currentText().toStdString() << ", device "
                    << Devices[Shown].Name.toStdString() << " holds " << Held.toStdString();
    };
    for (int day = 0; day < 7; ++day) {
      for (int row = 1; row <= 2; ++row) {
        const QString held = ValueText(DayValue(row, day, m.Schedule[day]));
        const QComboBox* field = GridField(row, day);
        const bool impossible = std::get<4>(DayValue(row, day, m.Schedule[day])) > 23;
        check(field, held,
              field->currentText() == held && field->property("impossible").toBool() == impossible);
      }
    }
    // A value outside the list is shown as an entry of its own, marked as outside it.
    const auto shows = [](const QComboBox* Field, int Held, int Listed, const QString& Outside) {
      if (Held >= 1 && Held <= Listed) return Field->currentIndex() == Held - 1;
      return Field->currentText() == Outside && Field->property("outside").toBool() &&
             !Field->toolTip().isEmpty();
    };
    check(W->CecAddressField, QString::number(m.LogicalAddress),
          shows(W->CecAddressField, m.LogicalAddress, 15,
                QString::number(m.LogicalAddress, 16).toUpper()));
    check(W->TvInputField, QString::number(m.HdmiInput),
          shows(W->TvInputField, m.HdmiInput, 8, QStringLiteral("HDMI%1").arg(m.HdmiInput)));
  }

  std::map<std::size_t, std::size_t> Checked;  // requests of each device already looked at
  int ConnectedSteps = 0;
  int WritesSeen = 0;
  void CheckWrites(int Step) {
    for (std::size_t i = 0; i < Devices.size(); ++i) {
      const std::vector<TBytes> requests = Devices[i].Sim->Requests();
      for (std::size_t r = Checked[i]; r < requests.size(); ++r) {
        const TBytes& q = requests[r];
        std::vector<TValue> values;
        if (q.size() >= 8 && q[0] == cmdSetOnOffTime) {
          const int day = q[1];
          const bool on = (q[2] & 0x80) != 0;
          const bool off = (q[5] & 0x80) != 0;
          values.push_back({1, day, on, on ? q[3] : 0, on ? q[4] : 0});
          values.push_back({2, day, off, off ? q[6] : 0, off ? q[7] : 0});
        } else if (q.size() >= 3 && q[0] == cmdSetCecParams) {
          values.push_back({3, 0, q[1], 0, 0});
          values.push_back({4, 0, q[2], 0, 0});
        }
        WritesSeen += !values.empty();
        for (const TValue& v : values) {
          EXPECT_TRUE(Devices[i].Allowed.count(v) != 0)
              << "step " << Step << ": device " << Devices[i].Name.toStdString()
              << " was written a value it never held and no user entered for it: row "
              << std::get<0>(v) << " day " << std::get<1>(v) << " " << std::get<2>(v) << " "
              << std::get<4>(v) << ":" << std::get<3>(v);
        }
      }
      Checked[i] = requests.size();
    }
  }
};

// The run is cut into kParts parts of its steps, each a test of its own with a seed of its own
// (the build's seed and the next ones), so that their waits pass side by side. A replay
// (QEV_RANDOM_SEED) runs in the first part alone, as long as the steps given.
constexpr int kParts = 5;

class TRandomUserPart : public TRandomUser, public ::testing::WithParamInterface<int> {};

TEST_P(TRandomUserPart, EveryFieldShowsTheDeviceOrIsMarkedAndNoDeviceGetsAnotherOnesEdit) {
  const char* seedText = std::getenv("QEV_RANDOM_SEED");
  if (seedText != nullptr && GetParam() != 0) GTEST_SKIP() << "a replay runs in the first part";
  const auto part = static_cast<std::uint32_t>(GetParam());
  const std::uint32_t seed = seedText != nullptr ? static_cast<std::uint32_t>(std::stoul(seedText))
                             : QEV_UI_RANDOM_SEED != 0 ? QEV_UI_RANDOM_SEED + part
                                                       : std::random_device{}();
  const char* stepsText = std::getenv("QEV_RANDOM_STEPS");
  int steps = stepsText != nullptr ? std::stoi(stepsText) : 2000;
  if (seedText == nullptr) steps = std::max(1, (steps + kParts - 1) / kParts);
  std::printf(
      "random user: seed %u, %d steps (replay with QEV_RANDOM_SEED=%u QEV_RANDOM_STEPS=%d)\n", seed,
      steps, seed, steps);
  std::fflush(stdout);
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (replay with QEV_RANDOM_SEED=" + std::to_string(seed) + ")");
  Random.seed(seed);
  DeferRandom.seed(seed);
  Clock.start();
  ASSERT_TRUE(Dir.isValid());
  Link = Dir.filePath(QStringLiteral("qev-port")).toStdString();
  PointLinkAt(AddDevice());
  AddDevice();  // a second device on its own port, which may take the link later

  test::TBoxCloser closer;
  W = std::make_unique<TfMain>(test::FixedPorts({}));
  W->TickTimer()->stop();
  W->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  ASSERT_TRUE(test::Settled(*W));
  W->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  ASSERT_TRUE(test::Settled(*W));
  test::TypeInto(W->PortField, QString::fromStdString(Link));
  test::Click(W->ConnectButton);
  ASSERT_TRUE(test::TickWhenConnected(*W));
  ASSERT_NO_FATAL_FAILURE(CheckFields(-1));

  for (int step = 0; step < steps && !HasFailure(); ++step) {
    if (QApplication::activeModalWidget() == nullptr && Pick(2) == 0) UserStep();
    DeviceStep();
    Reconnect();
    QTest::qWait(5 + Pick(40));
    W->Tick();
    ASSERT_NO_FATAL_FAILURE(CheckFields(step));
    CheckWrites(step);
    if (QApplication::activeWindow() != W.get() && QApplication::activeModalWidget() == nullptr) {
      W->activateWindow();
    }
  }
  std::printf("random user: %lld ms, %zu devices, %d steps connected, %d writes\n",
              static_cast<long long>(Clock.elapsed()), Devices.size(), ConnectedSteps, WritesSeen);
  W.reset();
}

INSTANTIATE_TEST_SUITE_P(Parts, TRandomUserPart, ::testing::Range(0, kParts));

}  // namespace
}  // namespace qev
