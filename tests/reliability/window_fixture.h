#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "control/qev_control.h"
#include "reliability_support.h"
#include "sim/device_simulator.h"
#include "ui/main_window.h"
#include "ui_support.h"

namespace qev::rel {

// The real window, on its real clock, with simulated devices on pseudo-terminals that the
// machine's port list names in order. Refresh ticks are run by the tests; the window's own
// timer is stopped.
class TWindowFixture : public ::testing::Test {
 public:
  explicit TWindowFixture(std::size_t Devices = 1) : Devices(Devices) {
    for (auto& device : this->Devices) device = std::make_unique<sim::TDeviceSimulator>();
  }

  sim::TDeviceSimulator& Device(std::size_t Index = 0) { return *Devices[Index]; }

  void Open() {
    std::vector<std::string> names;
    for (const auto& device : Devices) names.push_back(device->ListedName());
    W = std::make_unique<TfMain>(test::FixedPorts(names));
    W->TickTimer()->stop();
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  }

  // Connects to the first device with the connect button and forgets what that sent.
  void OpenAndConnect() {
    ASSERT_NO_FATAL_FAILURE(Open());
    W->ConnectButton->click();
    ASSERT_TRUE(test::TickWhenConnected(*W, 20000));
    for (const auto& device : Devices) device->ClearRequests();
  }

  void SetFaults(std::size_t Index, const std::function<void(sim::TFaults&)>& Change) {
    sim::TFaults f = Device(Index).Faults();
    Change(f);
    Device(Index).SetFaults(f);
  }

  // The simulators outlive the window, which holds their ports.
  std::vector<std::unique_ptr<sim::TDeviceSimulator>> Devices;
  std::unique_ptr<TfMain> W;

  void TearDown() override { W.reset(); }
};

}  // namespace qev::rel
