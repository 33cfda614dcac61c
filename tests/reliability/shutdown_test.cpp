// Closing the window during each long operation. With writes unfinished the window asks
// first, and the time runs from the answer. The window disappears at once, before the
// wait for the worker. The stop ends the read, write, pause or wait of the exchange in progress,
// so closing, and with it the program, ends within a second in every state, and nothing further
// reaches any device. Real time; each case is its own test, so they run side by side.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "window_fixture.h"

namespace qev::rel {
namespace {

struct TLongOperation {
  const char* Name;
  const char* Tried;
  std::size_t Devices;
  // Starts the operation and returns once its exchange has written its request.
  std::function<void(TWindowFixture&)> Start;
  // The question Выход brings, answered Да; none when empty.
  const char* Asked = "";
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
  explicit THideWatch(TfMain& Window) : FWindow(Window) { Window.installEventFilter(this); }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == &FWindow && Event->type() == QEvent::Hide && !Hidden) {
      Hidden = TSteady::now();
      ControllerStillThere = FWindow.Control() != nullptr;
    }
    return false;
  }
  std::optional<TSteady::time_point> Hidden;
  bool ControllerStillThere = false;

 private:
  TfMain& FWindow;
};

// What a user sees: the window gone within this time of Выход.
constexpr std::int64_t kHideMs = 100;

// What closing may take in any state: the program ends within a second.
constexpr std::int64_t kBoundMs = 1000;

// A handle of a device's line that stops its output, as a device's flow control does when it
// takes no more bytes. It is opened before the tool opens the port: the tool's exclusive open
// refuses a later opener to anyone but root. Holding also lifts the exclusive flag, which this
// handle would keep in place after the tool closes, so that the tool's next reopening of the
// lost port (the one the window's closing meets) finds the line as it would find a real
// device's, for root and every other user alike.
class THeldLine {
 public:
  explicit THeldLine(const std::string& Path)
      : FFd(open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~THeldLine() {
    if (FFd >= 0) close(FFd);
  }
  THeldLine(const THeldLine&) = delete;
  THeldLine& operator=(const THeldLine&) = delete;
  bool Hold() { return FFd >= 0 && tcflow(FFd, TCOOFF) == 0 && ioctl(FFd, TIOCNXCL) == 0; }

 private:
  int FFd;
};

TEST_P(ClosingTheWindow, EndsWithinTheBoundOfTheExchangeInProgress) {
  const TLongOperation& op = GetParam();
  ASSERT_NO_FATAL_FAILURE(op.Start(*this));
  std::vector<std::size_t> before;
  auto start = TSteady::now();
  const auto noteBefore = [&] {
    before.clear();
    for (const auto& device : Devices) before.push_back(device->Requests().size());
    start = TSteady::now();
  };
  noteBefore();
  // The answer, Да, is a key: the window closes from the moment it takes effect.
  test::TBoxAnswer answer(static_cast<Qt::Key>(u'Д'), {}, noteBefore);
  THideWatch watch(*W);
  W->ExitAction->trigger();
  const std::int64_t closedMs = MsSince(start);
  const std::int64_t hiddenMs = watch.Hidden ? MsSince(start) - MsSince(*watch.Hidden) : -1;

  const std::int64_t boundMs = kBoundMs;
  EXPECT_EQ(W->Control(), nullptr) << "the controller is gone";
  EXPECT_LE(closedMs, boundMs);
  if (*op.Asked == '\0') {
    EXPECT_TRUE(answer.Boxes.empty()) << answer.Boxes[0].Text.toStdString();
  } else {
    ASSERT_EQ(answer.Boxes.size(), 1u);
    EXPECT_EQ(answer.Boxes[0].Text, QString::fromUtf8(op.Asked));
  }
  // Hidden first, while the worker was still being waited for.
  EXPECT_TRUE(watch.ControllerStillThere);
  EXPECT_GE(hiddenMs, 0);
  EXPECT_LE(hiddenMs, kHideMs);
  for (std::size_t i = 0; i < Devices.size(); ++i) {
    EXPECT_EQ(Devices[i]->Requests().size(), before[i]) << "device " << i << " was asked more";
  }
  std::ostringstream figures;
  figures << "hidden after " << hiddenMs << " ms, closed in " << closedMs << " ms, bound "
          << boundMs << " ms";
  Report("shutdown", op.Tried, 1, HasFailure() ? 1 : 0, figures.str());
  std::cout << op.Tried << ": " << figures.str() << "\n";
}

void Silence(TWindowFixture& F, std::size_t Index) {
  F.SetFaults(Index, [](sim::TFaults& f) { f.Silent = true; });
}

const TLongOperation kOperations[] = {
    {"SearchOverSilentPorts", "close during a search over three silent ports", 3,
     [](TWindowFixture& F) {
       for (std::size_t i = 0; i < 3; ++i) Silence(F, i);
       ASSERT_NO_FATAL_FAILURE(F.Open());
       F.W->SearchButton->click();
       // The ports are asked at once: each has its ping by the time the search is under way.
       for (std::size_t i = 0; i < 3; ++i) {
         ASSERT_TRUE(F.Device(i).WaitForRequests(1, 5s)) << "port " << i << "'s ping";
       }
     }},
    {"ConnectToASilentPort", "close during a connect to a silent port", 1,
     [](TWindowFixture& F) {
       Silence(F, 0);
       ASSERT_NO_FATAL_FAILURE(F.Open());
       F.W->ConnectButton->click();
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s)) << "the ping";
     }},
    {"WeekWriteToASilentDevice", "close during a week write to a silent device", 1,
     [](TWindowFixture& F) {
       ASSERT_NO_FATAL_FAILURE(F.OpenAndConnect());
       Silence(F, 0);
       // Picking a daily time and leaving the combo writes the whole week.
       F.W->DailyPowerOnField->setFocus(Qt::MouseFocusReason);
       test::PickFromList(F.W->DailyPowerOnField, 7);
       test::TabAway();
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s)) << "Sunday's write";
       ASSERT_EQ(F.Device().Requests()[0][0], cmdSetOnOffTime);
     },
     "Запись в устройство не закончена: Пн, Вт, Ср, Чт, Пт, Сб, Вс. Закрыть окно?"},
    {"TvStatusFromASilentDevice", "close during a 20-read TV-status request to a silent device", 1,
     [](TWindowFixture& F) {
       ASSERT_NO_FATAL_FAILURE(F.OpenAndConnect());
       Silence(F, 0);
       F.W->TvStatusButton->click();
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s)) << "the status request";
       ASSERT_EQ(F.Device().Requests()[0][0], cmdGetTvPowerState);
     }},
    {"WriteToADeviceThatTakesNoBytes",
     "close while the device's flow control holds the line (writes fail after their bound, the "
     "lost port is retried)",
     1,
     [](TWindowFixture& F) {
       static std::unique_ptr<THeldLine> held;
       held = std::make_unique<THeldLine>(F.Device().Path());
       ASSERT_NO_FATAL_FAILURE(F.OpenAndConnect());
       ASSERT_TRUE(held->Hold());
       F.W->TvStatusButton->click();
       ASSERT_TRUE(WaitUntil([&] { return F.W->Control()->GetState() == stConnectionLost; }, 10s))
           << "the held write failed";
     }},
};

INSTANTIATE_TEST_SUITE_P(Operations, ClosingTheWindow, ::testing::ValuesIn(kOperations),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qev::rel
