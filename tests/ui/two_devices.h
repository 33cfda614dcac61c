#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "control/qev_control.h"
#include "deafness.h"
#include "profile/settings.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "ui/main_window.h"
#include "ui_support.h"

namespace qev::test {

// What a simulated device holds, as a profile holds it.
inline profile::TSettings Held(sim::TDeviceSimulator& Device) {
  const sim::TDeviceModel model = Device.Model();
  TCecParams cec;
  cec.LogicalAddress = model.LogicalAddress;
  cec.HdmiInput = model.HdmiInput;
  return profile::SettingsFromDevice(cec, model.Schedule);
}

// The window against two simulated devices, A and B, alike but for Monday (on at 06:00 every
// day, Monday on at 09:00 on B); CEC address 4 on HDMI input 1. A can be made deaf to chosen
// requests. The window's timer is stopped: the test ticks.
class TTwoDevices : public ::testing::Test {
 protected:
  using TBytes = std::vector<std::uint8_t>;

  // What sets one suite of these tests apart.
  struct TOptions {
    // Before each tick and before a reconnect, wait (a bounded while) for the worker to have
    // taken what was asked before, so that a queued edit finds the mailbox free as it does at
    // the timer's pace.
    bool WaitForFreeMailbox = false;
    // How long TickUntil ticks at most.
    int TickTimeoutMs = 30000;
  };
  explicit TTwoDevices(TOptions Options) : FOptions(Options) {}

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

  // Day switched on at OnHour:00 and never off.
  static TScheduleDay Day(std::uint8_t Day, std::uint8_t OnHour) {
    return support::Day(Day, {support::At(OnHour, 0), {}});
  }

  // The window shown and active, connected to A as a user connects: the port typed and Enter.
  void OpenAndConnect() {
    W = std::make_unique<TfMain>(FixedPorts({A.ListedName(), B.ListedName()}));
    W->TickTimer()->stop();
    W->show();
    // A display without a window manager activates nothing by itself.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    TypeInto(W->PortField, QString::fromStdString(A.Path()));
    QTest::keyClick(W->PortField, Qt::Key_Return);
    ASSERT_TRUE(TickWhenConnected(*W));
    A.ClearRequests();
  }

  // Connects the controller to B without a tick of the window: the window still shows A.
  void ReconnectBehindTheWindow() {
    const std::uint32_t before = W->Control()->GetConnectionCount();
    if (FOptions.WaitForFreeMailbox) {
      ASSERT_TRUE(WaitUntil([&] { return W->Control()->MailboxFree(); }));
    }
    ASSERT_TRUE(W->Control()->Connect(B.Path()));
    ASSERT_TRUE(WaitUntil([&] {
      return W->Control()->GetConnectionCount() == before + 1 &&
             W->Control()->GetState() == stConnected;
    }));
    B.ClearRequests();
  }

  // Ticks until Done holds, for TimeoutMs at most (the suite's time-out when not given).
  bool TickUntil(const std::function<bool()>& Done, int TimeoutMs = 0) {
    return WaitUntil(
        [&] {
          if (FOptions.WaitForFreeMailbox) {
            WaitUntil([&] { return W->Control()->MailboxFree(); }, 2000);
          }
          W->Tick();
          return Done();
        },
        TimeoutMs > 0 ? TimeoutMs : FOptions.TickTimeoutMs);
  }

  // Ticks until Device has answered a refresh asked after every edit the window holds could
  // have been posted: a queued edit goes out on the first tick that finds the mailbox free,
  // before that tick's refresh. WritesSeen counts the writes Device received meanwhile.
  bool TickPastQueuedEdits(sim::TDeviceSimulator& Device, std::size_t& WritesSeen) {
    WritesSeen = 0;
    for (int round = 0; round < 2; ++round) {
      if (!WaitUntil([&] { return W->Control()->MailboxFree(); }, 30000)) return false;
      Device.ClearRequests();
      W->Tick();
      if (!WaitUntil([&] { return Asked(Device, cmdGetDeviceStatus); })) return false;
      WritesSeen += Writes(Device);
    }
    return true;
  }

  static bool IsDayWrite(const TBytes& R, int Day) {
    return R.size() > 1 && R[0] == cmdSetOnOffTime && (Day < 0 || R[1] == Day);
  }
  // The schedule writes for Day that Device received; for no day, every write, CEC included.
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
  static bool Asked(sim::TDeviceSimulator& Device, std::uint8_t Code) {
    for (const TBytes& r : Device.Requests()) {
      if (!r.empty() && r[0] == Code) return true;
    }
    return false;
  }
  static bool Marked(const QComboBox* Field) {
    return Field->property("refused").toBool() || Field->property("unconfirmed").toBool();
  }

  const QString Connected = QStringLiteral("Установлено соединение с устройством");
  sim::TDeviceSimulator A;
  sim::TDeviceSimulator B;
  TDeafness DeafA{A};
  std::unique_ptr<TfMain> W;

 private:
  TOptions FOptions;
};

}  // namespace qev::test
