// Closing the window during each long operation. The window disappears at once, before the
// wait for the worker. The worker stops at its next look at the stop flag, which comes once the
// read loop of the exchange in progress has ended: closing, and with it the program, ends after
// at most N x (740 + 150) ms + 50 ms for an exchange of N reads, and nothing further reaches any
// device. Real time; each case is its own test, so they run side by side.
#include <gtest/gtest.h>

#include <sstream>

#include "window_fixture.h"

namespace qev::rel {
namespace {

struct TLongOperation {
  const char* Name;
  const char* Tried;
  std::size_t Devices;
  std::int64_t Reads;  // reads of the exchange that closing interrupts
  // Starts the operation and returns once its exchange has written its request.
  std::function<void(TWindowFixture&)> Start;
};

void PrintTo(const TLongOperation& Op, std::ostream* Out) { *Out << Op.Tried; }

class ClosingTheWindow : public TWindowFixture,
                         public ::testing::WithParamInterface<TLongOperation> {
 protected:
  ClosingTheWindow() : TWindowFixture(GetParam().Devices) {}
};

// Notes when the window was hidden, and whether the controller was still there then.
class THideWatch : public QObject {
 public:
  THideWatch(TfMain& Window, TSteady::time_point Start) : FWindow(Window), FStart(Start) {
    Window.installEventFilter(this);
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == &FWindow && Event->type() == QEvent::Hide && HiddenMs < 0) {
      HiddenMs = MsSince(FStart);
      ControllerStillThere = FWindow.Control() != nullptr;
    }
    return false;
  }
  std::int64_t HiddenMs = -1;
  bool ControllerStillThere = false;

 private:
  TfMain& FWindow;
  TSteady::time_point FStart;
};

// What a user sees: the window gone within this time of Выход.
constexpr std::int64_t kHideMs = 100;

// Scheduling, the 50 ms steps of the worker's waits and a slow sanitizer build come on top of
// the bound; this margin is for them, far below another read (890 ms).
constexpr std::int64_t kMarginMs = 400;

TEST_P(ClosingTheWindow, EndsWithinTheBoundOfTheExchangeInProgress) {
  const TLongOperation& op = GetParam();
  ASSERT_NO_FATAL_FAILURE(op.Start(*this));
  std::vector<std::size_t> before;
  for (const auto& device : Devices) before.push_back(device->Requests().size());

  const auto start = TSteady::now();
  THideWatch watch(*W, start);
  W->N5->trigger();
  const std::int64_t closedMs = MsSince(start);

  const std::int64_t boundMs = op.Reads * kReadCycleMs + 50;
  EXPECT_EQ(W->Control(), nullptr) << "the controller is gone";
  EXPECT_LE(closedMs, boundMs + kMarginMs);
  // Hidden first, while the worker was still being waited for.
  EXPECT_TRUE(watch.ControllerStillThere);
  EXPECT_GE(watch.HiddenMs, 0);
  EXPECT_LE(watch.HiddenMs, kHideMs);
  for (std::size_t i = 0; i < Devices.size(); ++i) {
    EXPECT_EQ(Devices[i]->Requests().size(), before[i]) << "device " << i << " was asked more";
  }
  std::ostringstream figures;
  figures << "hidden after " << watch.HiddenMs << " ms, closed in " << closedMs << " ms, bound "
          << boundMs << " ms";
  Report("shutdown", op.Tried, 1, HasFailure() ? 1 : 0, figures.str());
  std::cout << op.Tried << ": " << figures.str() << "\n";
}

void Silence(TWindowFixture& F, std::size_t Index) {
  F.SetFaults(Index, [](sim::TFaults& f) { f.Silent = true; });
}

const TLongOperation kOperations[] = {
    {"SearchOverSilentPorts", "close during a search over three silent ports", 3, 5,
     [](TWindowFixture& F) {
       for (std::size_t i = 0; i < 3; ++i) Silence(F, i);
       ASSERT_NO_FATAL_FAILURE(F.Open());
       F.W->btn_DeviceSearch->click();
       ASSERT_TRUE(F.Device(0).WaitForRequests(1, 5s)) << "the first port's ping";
     }},
    {"ConnectToASilentPort", "close during a connect to a silent port", 1, 5,
     [](TWindowFixture& F) {
       Silence(F, 0);
       ASSERT_NO_FATAL_FAILURE(F.Open());
       F.W->btn_DeviceConnect->click();
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s)) << "the ping";
     }},
    {"WeekWriteToASilentDevice", "close during a week write to a silent device", 1, 10,
     [](TWindowFixture& F) {
       ASSERT_NO_FATAL_FAILURE(F.OpenAndConnect());
       Silence(F, 0);
       // Picking a daily time and leaving the combo writes the whole week.
       F.W->cbbPowerOnTime->setFocus(Qt::MouseFocusReason);
       test::PickFromList(F.W->cbbPowerOnTime, 7);
       test::TabAway();
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s)) << "Sunday's write";
       ASSERT_EQ(F.Device().Requests()[0][0], cmdSetOnOffTime);
     }},
    {"TvStatusFromASilentDevice", "close during a 20-read TV-status request to a silent device", 1,
     20,
     [](TWindowFixture& F) {
       ASSERT_NO_FATAL_FAILURE(F.OpenAndConnect());
       Silence(F, 0);
       F.W->btn_TVGetStatus->click();
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s)) << "the status request";
       ASSERT_EQ(F.Device().Requests()[0][0], cmdGetTvPowerState);
     }},
};

INSTANTIATE_TEST_SUITE_P(Operations, ClosingTheWindow, ::testing::ValuesIn(kOperations),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qev::rel
