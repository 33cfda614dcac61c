#include "window_figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "control/qev_control.h"
#include "link/port_list.h"
#include "sim/device_simulator.h"
#include "texts/time_text.h"
#include "ui/main_window.h"
#include "ui/window_texts.h"

extern char** environ;

namespace qev::bench {

namespace {

TPortLister Only(const sim::TDeviceSimulator& Device) {
  return [name = Device.ListedName()] { return std::vector<std::string>{name}; };
}

void RunEventLoop(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until Done holds; false after TimeoutMs.
bool RunUntil(const std::function<bool()>& Done, int TimeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!Done()) {
    if (elapsed.elapsed() > TimeoutMs) return false;
    RunEventLoop(5);
  }
  return true;
}

bool ConnectWindow(TfMain& Window) {
  // The port list holds only the simulator, so the first entry is the device.
  Window.ConnectButton->click();
  // Connected, and one more tick has shown the device clock.
  return RunUntil(
      [&] {
        return Window.Control()->GetState() == stConnected && Window.ClockLabel->text() != "?";
      },
      30'000);
}

struct TShares {
  double Worker = 0;  // % of one core
  double Window = 0;
};

// CPU time of two threads over a stretch of the event loop, as shares of one core.
TShares Stretch(int StretchMs, pid_t Worker, pid_t Window) {
  const double worker0 = ThreadCpuMs(Worker).value_or(0);
  const double window0 = ThreadCpuMs(Window).value_or(0);
  const auto start = TSteady::now();
  RunEventLoop(StretchMs);
  const double wall = Ms(TSteady::now() - start);
  TShares s;
  s.Worker = (ThreadCpuMs(Worker).value_or(worker0) - worker0) / wall * 100;
  s.Window = (ThreadCpuMs(Window).value_or(window0) - window0) / wall * 100;
  return s;
}

// The thread that a step started: among the threads that are new afterwards, the one named like
// this program (Qt names its own threads) that wakes up most often.
pid_t NewThread(const std::vector<pid_t>& Before) {
  const std::string own = ThreadName(CurrentThreadId());
  std::vector<pid_t> fresh;
  for (pid_t tid : ThreadIds()) {
    if (std::find(Before.begin(), Before.end(), tid) == Before.end() && ThreadName(tid) == own) {
      fresh.push_back(tid);
    }
  }
  if (fresh.size() <= 1) return fresh.empty() ? 0 : fresh.front();
  std::vector<std::uint64_t> wakeups;
  for (pid_t tid : fresh) wakeups.push_back(ThreadWakeups(tid));
  RunEventLoop(200);
  pid_t busiest = 0;
  std::uint64_t most = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const std::uint64_t woke = ThreadWakeups(fresh[i]) - wakeups[i];
    if (busiest == 0 || woke > most) {
      busiest = fresh[i];
      most = woke;
    }
  }
  return busiest;
}

// Times the ticks that the window's own timer fires: from the timer event reaching the timer
// until the window's handler, connected first, has returned.
class TTickRecorder : public QObject {
 public:
  explicit TTickRecorder(QTimer* Timer) {
    Timer->installEventFilter(this);
    connect(Timer, &QTimer::timeout, this, [this] {
      if (FStarted) Ticks.Values.push_back(Ms(TSteady::now() - FStart) * 1000);
      FStarted = false;
    });
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Timer) {
      FStart = TSteady::now();
      FStarted = true;
    }
    return QObject::eventFilter(Watched, Event);
  }

  TSamples Ticks;  // microseconds

 private:
  TSteady::time_point FStart;
  bool FStarted = false;
};

// Keeps the reads below from being dropped as unused.
volatile std::uint8_t Sink = 0;

// What any tick must read from the controller, without the window's work on its controls.
double ControllerReadsUs(TQEVControl& Control) {
  const auto start = TSteady::now();
  const std::uint8_t state = Control.GetState();
  const TDeviceTime time = Control.GetCurrentTime();
  const TDeviceStatus status = Control.GetDeviceStatus();
  const TCecParams cec = Control.GetCecParams();
  const double us = Ms(TSteady::now() - start) * 1000;
  Sink = static_cast<std::uint8_t>(state + time.Second + status.PlayerOn + cec.HdmiInput);
  return us;
}

struct TDense {
  TSamples Ticks;  // the window's whole tick, microseconds
  TSamples Reads;  // the controller reads alone, right after each tick
};

// Direct ticks every 2 ms for a stretch, each followed by the controller reads alone; Between
// runs after both.
TDense DenseTicks(TfMain& Window, int StretchMs, const std::function<void()>& Between) {
  TDense dense;
  QTimer sampler;
  sampler.setTimerType(Qt::PreciseTimer);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const auto start = TSteady::now();
    Window.Tick();
    dense.Ticks.Values.push_back(Ms(TSteady::now() - start) * 1000);
    dense.Reads.Values.push_back(ControllerReadsUs(*Window.Control()));
    if (Between) Between();
  });
  sampler.start(2);
  RunEventLoop(StretchMs);
  sampler.stop();
  return dense;
}

std::array<TScheduleDay, 7> Week(std::uint8_t OnHour) {
  std::array<TScheduleDay, 7> week{};
  for (std::uint8_t d = 0; d < 7; ++d) {
    week[d].DayOfWeek = d;
    week[d].Times() = {{true, OnHour, 0}, {true, 23, 0}};
  }
  return week;
}

TRow ShareRow(const std::string& Figure, double Share, double Floor, const std::string& Gap) {
  TRow r;
  r.Figure = Figure;
  r.Unit = "% core";
  r.Median = Share;
  r.Floor = Floor;
  r.Gap = Gap;
  return r;
}

// The peak resident memory of this process so far, in KiB, as the kernel keeps it.
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Prints the peak for the parent to read; the child's exit code.
int ReportPeak() {
  std::printf("VmHWM %ld\n", PeakKiB());
  return 0;
}

// Peak resident memory of a child started from this program with one argument, in MiB. The
// child reports its own: the rusage of a child started by vfork and exec counts the parent's
// pages that it shared until the exec.
std::optional<double> ChildPeakMiB(const char* Self, const char* Mode) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(Self), const_cast<char*>(Mode), nullptr};
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, Self, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = read(out[0], chunk, sizeof(chunk))) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  const std::size_t at = text.find("VmHWM ");
  if (at == std::string::npos) return std::nullopt;
  return std::stod(text.substr(at + 6)) / 1024.0;
}

// Nanoseconds of the steady clock, which is the same clock in every process of the machine.
long long SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(TSteady::now().time_since_epoch())
      .count();
}

// Calls Then once, when the first frame of Window has been painted and handed over: after the
// first paint event, once the event loop has come round again.
class TFirstFrame : public QObject {
 public:
  TFirstFrame(QWidget* Window, std::function<void()> Then) : FThen(std::move(Then)) {
    Window->installEventFilter(this);
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && FThen) {
      Watched->removeEventFilter(this);
      QTimer::singleShot(0, this, std::exchange(FThen, nullptr));
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::function<void()> FThen;
};

// Starts Self with Args, and Environment ("NAME=value") beside the bench's own, its output into
// a pipe, and reads the "name nanoseconds" lines it prints; each becomes milliseconds since the
// moment before the start. Empty when the child failed.
std::optional<std::vector<std::pair<std::string, double>>> TimedChild(
    const char* Self, const std::vector<std::string>& Args,
    const std::vector<std::string>& Environment = {}) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv = {const_cast<char*>(Self)};
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : Environment) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = 0;
  const long long start = SteadyNs();
  const bool started = posix_spawn(&pid, Self, &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = read(out[0], chunk, sizeof(chunk))) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    // Said, so that a failed run shows how its child ended.
    std::string command = Self;
    for (const std::string& a : Args) command += " " + a;
    const std::string how = !started ? "did not start"
                            : WIFSIGNALED(status)
                                ? "was ended by signal " + std::to_string(WTERMSIG(status))
                                : "exited with status " + std::to_string(WEXITSTATUS(status));
    std::fprintf(stderr, "qev-bench: %s %s\n", command.c_str(), how.c_str());
    return std::nullopt;
  }
  std::vector<std::pair<std::string, double>> events;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t eol = text.find('\n', at);
    const std::string line = text.substr(at, eol == std::string::npos ? eol : eol - at);
    at = eol == std::string::npos ? text.size() : eol + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    events.emplace_back(line.substr(0, space),
                        static_cast<double>(std::stoll(line.substr(space + 1)) - start) / 1e6);
  }
  return events;
}

std::optional<double> EventMs(const std::vector<std::pair<std::string, double>>& Events,
                              const std::string& Name) {
  for (const auto& [name, ms] : Events) {
    if (name == Name) return ms;
  }
  return std::nullopt;
}

}  // namespace

std::vector<TRow> MeasureWindow(const TWindowOptions& Options) {
  std::vector<TRow> rows;
  const pid_t self = CurrentThreadId();

  // Floors: a bare thread that sleeps 1 s at a time, as the idle worker's bounded wait does,
  // and the event loop with nothing but a 1 s timer.
  TShares bare;
  {
    std::atomic<bool> stop{false};
    std::atomic<pid_t> tid{0};
    std::thread poller([&] {
      tid = CurrentThreadId();
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    });
    while (tid == 0) std::this_thread::yield();
    QTimer second;
    QObject::connect(&second, &QTimer::timeout, [] {});
    second.start(1000);
    bare = Stretch(Options.StretchMs, tid, self);
    stop = true;
    poller.join();
  }

  sim::TDeviceSimulator device;
  sim::TFaults paced;
  paced.Paced = true;
  device.SetFaults(paced);
  const std::vector<pid_t> before = ThreadIds();
  TfMain window(Only(device));
  window.show();
  // The worker starts after the first frame.
  RunUntil([&] { return window.StartedAfterFirstFrame(); }, 30'000);
  const pid_t worker = NewThread(before);
  TTickRecorder recorder(window.TickTimer());

  const TShares idle = Stretch(Options.StretchMs, worker, self);
  const bool connected = ConnectWindow(window);
  recorder.Ticks.Values.clear();
  const TShares quiet = connected ? Stretch(Options.StretchMs, worker, self) : TShares{};
  const TSamples realTicks = recorder.Ticks;

  TSamples reads;
  for (int i = 0; connected && i < 2000; ++i)
    reads.Values.push_back(ControllerReadsUs(*window.Control()));

  // The same ticks, back to back, first with the worker waiting on a silent device (it holds no
  // lock and reads nothing), then with it writing the week over and over.
  TDense silentTicks;
  TDense busyTicks;
  if (connected) {
    sim::TFaults silent = paced;
    silent.Silent = true;
    device.SetFaults(silent);
    RunEventLoop(100);
    silentTicks = DenseTicks(window, Options.BusyMs, nullptr);
    device.SetFaults(paced);
    device.ClearRequests();
    // The worker sits out the time-outs of the exchange in progress before it sends again.
    device.WaitForRequests(1, std::chrono::seconds(20));
    bool early = false;
    busyTicks = DenseTicks(window, Options.BusyMs, [&] {
      if (window.Control()
              ->SetOnOffTimes(Week(early ? 7 : 8), window.Control()->GetConnectionCount())
              .Taken()) {
        early = !early;
      }
    });
  }

  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), " over %g s", Options.StretchMs / 1000.0);
  const std::string stretch = seconds;
  rows.push_back(ShareRow("Worker CPU, not connected" + stretch, idle.Worker, bare.Worker,
                          "floor: a bare thread sleeping 1 s at a time, as the idle worker's "
                          "bounded wait does; target 0.05 % core"));
  rows.push_back(ShareRow("Worker CPU, connected" + stretch, quiet.Worker, bare.Worker,
                          "the refresh that every tick asks for, two exchanges a second"));
  rows.push_back(ShareRow("Window thread CPU, not connected" + stretch, idle.Window, bare.Window,
                          "floor: an empty event loop with a 1 s timer; the rest is mostly the "
                          "caret blinking in the focused port field"));
  rows.push_back(ShareRow("Window thread CPU, connected" + stretch, quiet.Window, bare.Window,
                          "the caret, and once a second the clock label's new text, sized and "
                          "repainted"));
  if (!connected) {
    for (std::size_t i = 1; i < rows.size(); i += 2) rows[i].Failed = true;
  }

  TRow tick;
  tick.Figure =
      "Refresh tick while connected, " + std::to_string(realTicks.Values.size()) + " timer ticks";
  tick.Unit = "µs";
  tick.Failed = !connected || realTicks.Empty();
  tick.Median = realTicks.Median();
  tick.Worst = realTicks.Worst();
  tick.Floor = reads.Median();
  tick.Gap =
      "floor: the controller reads alone; the rest is laying out the clock's new text "
      "to size its label, on caches gone cold over the idle second";
  rows.push_back(tick);

  TRow busy;
  busy.Figure = "Refresh tick while the worker writes the week, " +
                std::to_string(busyTicks.Ticks.Values.size()) + " ticks 2 ms apart";
  busy.Unit = "µs";
  busy.Failed = !connected || busyTicks.Ticks.Empty() || silentTicks.Ticks.Empty();
  busy.Median = busyTicks.Ticks.Median();
  busy.Worst = busyTicks.Ticks.Worst();
  busy.Floor = silentTicks.Ticks.Median();
  busy.WorstFloor = silentTicks.Ticks.Worst();
  // The reads are what the cache lock could hold up: if they stay as fast as with an idle
  // worker, whatever else the busy ticks cost is not waiting on the worker.
  const bool lockFree = busyTicks.Reads.Median() <= 2 * silentTicks.Reads.Median() + 0.5;
  char gap[400];
  std::snprintf(gap, sizeof(gap),
                "floor: the same ticks, worker idle on a silent device (median / worst); the "
                "controller reads in them took %.2f / %.1f µs busy, %.2f / %.1f µs idle: %s",
                busyTicks.Reads.Median(), busyTicks.Reads.Worst(), silentTicks.Reads.Median(),
                silentTicks.Reads.Worst(),
                lockFree ? "no waiting on the cache lock; the difference between the two is "
                           "the machine's noise"
                         : "ticks wait on the cache lock");
  busy.Gap = gap;
  rows.push_back(busy);
  return rows;
}

std::vector<TRow> MeasureMemory(const char* Self) {
  const std::optional<double> window = ChildPeakMiB(Self, "--child-window");
  const std::optional<double> empty = ChildPeakMiB(Self, "--child-empty-window");
  const std::optional<double> text = ChildPeakMiB(Self, "--child-text-window");
  TRow r;
  r.Figure = "Peak memory (VmHWM) of the window, offscreen, connected";
  r.Unit = "MiB";
  r.Failed = !window || !empty || !text;
  r.Median = window.value_or(0);
  r.Floor = empty.value_or(0);
  char gap[300];
  std::snprintf(gap, sizeof(gap),
                "floor: an empty main window of the same toolkit; target 1.25 x; a window with one "
                "label and one editable combo box in the window's font takes %.1f MiB (%.2f x): "
                "the font machinery's code and files; the rest is the other controls, two threads "
                "and the in-process simulator",
                text.value_or(0), empty ? text.value_or(0) / *empty : 0.0);
  r.Gap = gap;
  return {r};
}

int RunConnectedWindow() {
  sim::TDeviceSimulator device;
  PaceReplies(device);
  TfMain window(Only(device));
  window.show();
  if (!ConnectWindow(window)) return 1;
  RunEventLoop(500);
  window.close();
  return ReportPeak();
}

std::vector<TRow> MeasureStartUp(const char* Self, int Runs, const std::vector<TRow>& Link) {
  sim::TDeviceSimulator device;
  PaceReplies(device);
  TSamples shown, connected, text, empty;
  int failures = 0;
  // qev-config itself, as a user starts it with the device's port, in Russian; the watch loaded
  // into it tells its first frame and when its status panel says it is connected.
  const std::vector<std::string> watch = {
      "QT_PLUGIN_PATH=" QEV_WATCH_PLUGINS, "QT_QPA_GENERIC_PLUGINS=qevwatch", "LANGUAGE=ru",
      "QEV_WATCH_CONNECTED=" +
          ConnectionStateText(stConnected, device.Path(), TOpenError{}).toStdString()};
  for (int run = 0; run < Runs; ++run) {
    const auto window = TimedChild(QEV_CONFIG, {"--port", device.Path()}, watch);
    const auto withText = TimedChild(Self, {"--child-start", "text"});
    const auto bare = TimedChild(Self, {"--child-start", "empty"});
    if (!window || !withText || !bare) {
      ++failures;
      continue;
    }
    const auto windowShown = EventMs(*window, "shown");
    const auto windowConnected = EventMs(*window, "connected");
    const auto textShown = EventMs(*withText, "shown");
    const auto emptyShown = EventMs(*bare, "shown");
    if (!windowShown || !windowConnected || !textShown || !emptyShown) {
      ++failures;
      continue;
    }
    shown.Values.push_back(*windowShown);
    connected.Values.push_back(*windowConnected);
    text.Values.push_back(*textShown);
    empty.Values.push_back(*emptyShown);
  }
  double chain = 0;
  double oldChain = 0;
  for (const TRow& r : Link) {
    if (r.Figure.rfind("Connection chain", 0) == 0) {
      chain = r.Floor;
      oldChain = r.OldFloor.value_or(r.Floor);
    }
  }
  const std::string runs = ", " + std::to_string(shown.Values.size()) + " runs alternating";
  TRow first;
  first.Figure = "Start-up: a fresh process until the window's first frame" + runs;
  first.Unit = "ms";
  first.Failed = shown.Empty() || failures > 0;
  first.Median = shown.Median();
  first.Worst = shown.Worst();
  first.Floor = text.Median();
  first.WorstFloor = text.Worst();
  char gap[300];
  std::snprintf(gap, sizeof(gap),
                "floor: a window of the same size with one label and one editable combo box in "
                "the same font, shown and painted the same way (median / worst; an empty one: "
                "%.2f ms); target 1.3 x; the rest is the other controls' first layout and paint",
                empty.Median());
  first.Gap = gap;
  TRow linked;
  linked.Figure = "Start-up: a fresh qev-config --port until its status says connected" + runs;
  linked.Unit = "ms";
  linked.Failed = first.Failed || chain <= 0;
  linked.Median = connected.Median();
  linked.Worst = connected.Worst();
  linked.Floor = empty.Median() + chain;
  linked.OldFloor = empty.Median() + oldChain;
  linked.Gap = "floor: the empty window's first frame, then the connection chain's floor";
  if (failures > 0) first.Gap = linked.Gap = std::to_string(failures) + " runs failed";
  return {first, linked};
}

namespace {

// Types Text into Field as keys do, over its whole content, so that the window takes it as the
// user's.
void TypeKeys(QComboBox* Field, const QString& Text) {
  Field->setFocus(Qt::MouseFocusReason);
  Field->lineEdit()->selectAll();
  for (const QChar c : Text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(Field->lineEdit(), &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(Field->lineEdit(), &release);
  }
}

double FloorOf(const std::vector<TRow>& Link, const std::string& Transaction) {
  for (const TRow& r : Link) {
    if (r.Figure.rfind("`" + Transaction + "`", 0) == 0) return r.Floor;
  }
  return 0;
}

}  // namespace

std::vector<TRow> MeasureStoredEdit(int Runs, const std::vector<TRow>& Link) {
  sim::TDeviceSimulator device;
  PaceReplies(device);
  TfMain window(Only(device));
  window.show();
  window.activateWindow();
  TSamples shown;
  int failures = 0;
  const bool connected = ConnectWindow(window);
  QComboBox* monday = window.Days[1].PowerOn;
  for (int run = 0; connected && run < Runs; ++run) {
    const auto minute = static_cast<std::uint8_t>(run % 60);
    const QString stored = QString::fromStdString(TimeText(TSwitchTime(true, 7, minute)));
    // Typed as a user types it, not as the field shows it, so that the stored value shows.
    const QString typed = QStringLiteral("7:%1").arg(minute, 2, 10, QLatin1Char('0'));
    if (!RunUntil([&] { return window.Control()->MailboxFree(); }, 10'000)) {
      ++failures;
      continue;
    }
    TypeKeys(monday, typed);
    const auto start = TSteady::now();
    window.PortField->setFocus(Qt::TabFocusReason);
    if (!RunUntil([&] { return monday->currentText() == stored; }, 10'000)) {
      ++failures;
      continue;
    }
    shown.Values.push_back(Ms(TSteady::now() - start));
  }
  window.close();
  TRow r;
  r.Figure = "A day's time typed and left until the window shows it stored, " +
             std::to_string(shown.Values.size()) + " runs";
  r.Unit = "ms";
  r.Failed = !connected || shown.Empty() || failures > 0;
  r.Median = shown.Median();
  r.Worst = shown.Worst();
  r.Floor = FloorOf(Link, "WriteOnOffTime") + FloorOf(Link, "ReadOnOffTime");
  r.Gap = failures > 0 ? std::to_string(failures) + " runs failed"
                       : "floor: the day's write and its read-back on the wire; target 1.2 x";
  return {r};
}

// The floors: an empty main window of the window's size, or one with a label and an editable
// combo box in the window's font as well (the first text layout, which starts the font
// machinery, and one editable field).
void BuildReference(QMainWindow& Window, bool WithText) {
  Window.resize(760, 340);
  if (!WithText) return;
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  Window.setFont(font);
  auto* client = new QWidget(&Window);
  Window.setCentralWidget(client);
  auto* label = new QLabel(QStringLiteral("Порт подключения устройства"), client);
  label->setGeometry(8, 12, 150, 13);
  auto* combo = new QComboBox(client);
  combo->setEditable(true);
  combo->addItem(QStringLiteral("/dev/ttyUSB0"));
  combo->setGeometry(168, 8, 145, 21);
}

// A floor of the start-up, until its first frame.
int RunReferenceWindow(bool WithText) {
  QMainWindow window;
  BuildReference(window, WithText);
  TFirstFrame frame(&window, [] {
    std::printf("shown %lld\n", SteadyNs());
    QCoreApplication::quit();
  });
  window.show();
  return QApplication::exec();
}

int RunStartUp(int argc, char* argv[]) {
  const std::string what = argc >= 3 ? argv[2] : "";
  if (what == "empty" || what == "text") {
    QApplication application(argc, argv);
    return RunReferenceWindow(what == "text");
  }
  // "first": the window as the program builds it, until its first frame alone, with the
  // machine's own port list.
  if (what != "first") return 2;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qev-config"));
  QApplication::setApplicationDisplayName(TitleText());
  QGuiApplication::setDesktopFileName(QStringLiteral("qev-config"));
  TfMain window;
  TFirstFrame frame(&window, [] {
    std::printf("shown %lld\n", SteadyNs());
    QCoreApplication::quit();
  });
  window.show();
  const int code = QApplication::exec();
  std::fflush(stdout);
  return code;
}

int RunEmptyWindow(bool WithText) {
  QMainWindow window;
  BuildReference(window, WithText);
  window.show();
  RunEventLoop(500);
  window.close();
  return ReportPeak();
}

}  // namespace qev::bench
