#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "await_pass.h"
#include "control/exchange.h"
#include "control/qev_control.h"
#include "fake_clock.h"
#include "protocol/frame.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "support/frames.h"
#include "support/ports.h"
#include "support/wait.h"

namespace qev::test {

// The most silence after which the device counts as gone: the limit, the read pause in which
// it passes, then the first attempt of the next request (at most a write's), which must meet
// silence too.
inline constexpr std::uint32_t kSilenceNoticedMs = 10'000 + TExchange::kReadPauseMs +
                                                   kWriteShape.Reads * TExchange::kReadPauseMs +
                                                   TExchange::kAttemptWaitMs;

using support::At;
using support::Frame;
using support::TBytes;
using support::TPorts;

// A device that babbles frame starts and data, never an end, for as long as it lives: every
// read gets bytes at once and none of them is a reply.
class TBabble {
 public:
  explicit TBabble(sim::TDeviceSimulator& Device)
      : FThread([this, &Device] {
          TBytes chunk(256, 0x00);
          chunk[0] = PKT_START;
          while (!FStop) Device.SendRaw(chunk);
        }) {}
  ~TBabble() {
    FStop = true;
    FThread.join();
  }
  TBabble(const TBabble&) = delete;
  TBabble& operator=(const TBabble&) = delete;

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;  // last: starts once the flag is built
};

// The controller's waits: for a state the worker reaches, bounded generously for a loaded machine.
inline bool WaitUntil(const std::function<bool()>& Done,
                      std::chrono::milliseconds Timeout = std::chrono::seconds(60)) {
  return support::WaitUntil(Done, Timeout);
}

class TControlFixture : public ::testing::Test {
 protected:
  void SetUp() override { Clock.SetRealPause(std::chrono::microseconds(200)); }

  void Start(TWorkerStart Worker = TWorkerStart::Started) {
    Control = std::make_unique<TQEVControl>([this] { return Ports.Get(); }, &Clock, SystemPortInfo,
                                            Worker);
  }

  // Posts a request and waits until the worker has finished the pass that ran it; While runs
  // in between, after the post.
  void Run(const std::function<bool()>& Post, const std::function<void()>& While = {}) {
    ASSERT_TRUE(PostAndAwaitDone(*Control, Post, While, std::chrono::seconds(60)))
        << "request refused, or still running";
  }

  // Starts the controller and connects it to Device, then forgets what that sent.
  void Connect() {
    if (!Control) Start();
    Ports.Set({Device.ListedName()});
    Run([&] { return Control->Connect(Device.Path()); });
    ASSERT_EQ(Control->GetState(), stConnected);
    Device.ClearRequests();
    Clock.ClearTrace();
  }

  // Unplugs a device, whose port leaves the machine's list with it. Its terminal's number may
  // soon belong to another test's simulator, which a controller looking for the lost port
  // must not find.
  void Unplug(sim::TDeviceSimulator& Which) {
    Ports.Set({});
    Which.Unplug();
  }

  // Waits until Device holds at least Count requests since it last forgot them.
  bool AwaitRequests(std::size_t Count,
                     std::chrono::milliseconds Timeout = std::chrono::seconds(60)) {
    return WaitUntil([&] { return Device.Requests().size() >= Count; }, Timeout);
  }

  TFakeClock Clock;
  TPorts Ports;
  sim::TDeviceSimulator Device;
  std::unique_ptr<TQEVControl> Control;
};

}  // namespace qev::test
