// A present device that stops answering, on the real clock: refreshing without any answer for
// 10 s means the device is gone, a shorter silence does not, and a lost device that answers
// again is connected again by itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "await_pass.h"
#include "control/qev_control.h"
#include "reliability_support.h"

namespace qev::rel {
namespace {

class Silence : public ::testing::Test {
 protected:
  void SetUp() override {
    Ports.Set({Device.ListedName()});
    Control = std::make_unique<TQEVControl>(Ports.Lister());
    ASSERT_TRUE(Run([&] { return Control->Connect(Device.Path()); }));
    ASSERT_EQ(Control->GetState(), stConnected);
    Device.ClearRequests();
  }

  bool Run(const std::function<bool()>& Post, const std::function<void()>& While = {}) {
    return test::PostAndAwaitDone(*Control, Post, While, 120s);
  }
  void Silent(bool On) {
    sim::TFaults f;
    f.Silent = On;
    Device.SetFaults(f);
  }

  TPorts Ports;
  sim::TDeviceSimulator Device;
  std::unique_ptr<TQEVControl> Control;
};

// Silent for 3 s: the clock read's second attempt, about 5 s in, is answered.
TEST_F(Silence, AShortSilenceKeepsTheConnection) {
  Silent(true);
  const auto start = TSteady::now();
  ASSERT_TRUE(Run([&] { return Control->RequestRefresh(); },
                  [&] {
                    std::this_thread::sleep_for(3s);
                    Silent(false);
                  }));
  EXPECT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(CountOf(Device.Requests(), cmdGetCurrentTime), 2u);
  EXPECT_EQ(CountOf(Device.Requests(), cmdGetDeviceStatus), 1u);
  Report("connection loss", "a device silent for 3 s during a refresh", 1, HasFailure() ? 1 : 0,
         "refresh took " + std::to_string(MsSince(start)) + " ms, still connected");
}

// Silent for 12 s: the clock read gives up once 10 s have passed without an answer, the
// status read's first attempt meets silence too, the connection is lost, and once the device
// answers again it is connected again.
TEST_F(Silence, ALongSilenceLosesTheConnectionUntilTheDeviceAnswers) {
  Silent(true);
  const auto start = TSteady::now();
  ASSERT_TRUE(Run([&] { return Control->RequestRefresh(); }));
  const std::int64_t lostMs = MsSince(start);
  EXPECT_EQ(Control->GetState(), stConnectionLost);
  EXPECT_GE(lostMs, 10'000);
  EXPECT_EQ(CountOf(Device.Requests(), cmdGetDeviceStatus), 1u)
      << "the clock read ended at the limit; the status read's one attempt met silence too";
  std::this_thread::sleep_until(start + 12s);
  ASSERT_NE(Control->GetState(), stConnected) << "lost, or retrying the silent port";
  Silent(false);
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }, 60s));
  const std::int64_t backMs = MsSince(start);
  std::ostringstream figures;
  figures << "lost after " << lostMs << " ms, back after " << backMs << " ms";
  Report("connection loss", "a device silent for 12 s during refreshes", 1, HasFailure() ? 1 : 0,
         figures.str());
}

}  // namespace
}  // namespace qev::rel
