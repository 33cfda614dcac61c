#include "sim/device_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "link/port_list.h"
#include "protocol/frame.h"

namespace qev::sim {

namespace {

using TBytes = std::vector<std::uint8_t>;
using TSteady = std::chrono::steady_clock;
using TSystem = std::chrono::system_clock;
using TDeviceSecond = std::chrono::time_point<TSystem, std::chrono::seconds>;

// One byte on a 38400 baud 8N1 line: ten bits.
constexpr std::chrono::nanoseconds kByteTime{10'000'000'000LL / 38400};
// Bytes after a frame start with no end that are kept before they are dropped as garbage.
constexpr std::size_t kMaxPendingFrame = 1024;
// A write that makes no progress for this long is given up: nobody reads the line.
constexpr std::chrono::milliseconds kWriteStall{2000};
// How often a line whose other side is closed is looked at again.
constexpr int kHangupRetryMs = 5;
// How often the clock of replies held back by TFaults::Defer is looked at.
constexpr int kDeferLookMs = 2;
constexpr std::int64_t kDaySeconds = 24 * 60 * 60;
constexpr std::int64_t kWeekSeconds = 7 * kDaySeconds;

bool SetRaw(int Fd) {
  termios tio{};
  if (tcgetattr(Fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B38400) != 0 || cfsetospeed(&tio, B38400) != 0) return false;
  return tcsetattr(Fd, TCSANOW, &tio) == 0;
}

void SetNonBlocking(int Fd) {
  const int flags = fcntl(Fd, F_GETFL);
  if (flags >= 0) fcntl(Fd, F_SETFL, flags | O_NONBLOCK);
}

TBytes Frame(const TBytes& Payload) {
  TBytes frame(FrameRoom(Payload.size()));
  frame.resize(EncodeFrame(Payload, frame));
  return frame;
}

std::uint8_t PackSecond(const TSwitchTime& Time) {
  return static_cast<std::uint8_t>((Time.Enabled ? 0x80 : 0) | (Time.Second & 0x7F));
}

// A switching time from its three bytes: the flag above the second, the minute, the hour.
TSwitchTime UnpackTime(std::uint8_t FlagAndSecond, std::uint8_t Minute, std::uint8_t Hour) {
  return {((FlagAndSecond >> 7) & 1) != 0, static_cast<std::uint8_t>(Hour & 0x7F),
          static_cast<std::uint8_t>(Minute & 0x7F),
          static_cast<std::uint8_t>(FlagAndSecond & 0x7F)};
}

// The second of the local week (0 = Sunday 00:00:00) that a device clock reading falls on.
std::int64_t WeekSecond(TDeviceSecond DeviceTime) {
  const std::time_t t = TSystem::to_time_t(DeviceTime);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_wday * kDaySeconds + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// One switching time of the week: where it falls and what it switches the television to.
struct TSwitching {
  std::int64_t Ago = 0;  // seconds before the clock reading looked from
  bool On = false;
};

// The switching time of Schedule that the clock passed last, looking back from the week
// second Now for at most Passed seconds; none when no enabled time lies in that span.
std::optional<TSwitching> LastSwitching(const std::array<TScheduleDay, 7>& Schedule,
                                        std::int64_t Now, std::int64_t Passed) {
  std::optional<TSwitching> last;
  const auto consider = [&](std::int64_t Day, const TSwitchTime& T, bool On) {
    if (!T.Enabled || T.Hour > 23 || T.Minute > 59 || T.Second > 59) return;
    const std::int64_t at = Day * kDaySeconds + T.Hour * 3600 + T.Minute * 60 + T.Second;
    const std::int64_t ago = ((Now - at) % kWeekSeconds + kWeekSeconds) % kWeekSeconds;
    // On a tie the power-off time wins: it is considered second.
    if (ago < Passed && (!last || ago <= last->Ago)) last = TSwitching{ago, On};
  };
  for (std::int64_t day = 0; day < 7; ++day) {
    const TScheduleDay& d = Schedule[static_cast<std::size_t>(day)];
    consider(day, d.On, true);
    consider(day, d.Off, false);
  }
  return last;
}

}  // namespace

struct TDeviceSimulator::TImpl {
  std::string Path;
  int Fd = -1;          // master of the pseudo-terminal, or the device
  int Wake[2]{-1, -1};  // self-pipe that wakes the thread
  std::atomic<bool> Stop{false};
  std::thread Thread;
  std::atomic<std::uint64_t> BytesIn{0};   // read from the tool
  std::atomic<std::uint64_t> BytesOut{0};  // written to the tool

  // A reply held by TFaults::Defer: it goes out once DelayMs have passed on Clock since Since.
  struct TDeferred {
    bool Stepped = false;  // on a test's clock: sent only by SendDueReplies
    std::function<std::uint32_t()> Clock;
    std::uint32_t Since = 0;
    std::uint32_t DelayMs = 0;
    TBytes Reply;
    TFaults Faults;
  };

  // Guards Model, FaultSet, Received, Deferred and the television's fields below.
  std::mutex Lock;
  std::condition_variable Arrived;
  TDeviceModel Model;
  TFaults FaultSet;
  std::vector<TBytes> Received;
  std::vector<TDeferred> Deferred;
  std::uint8_t TvTarget = tvOn;
  std::optional<TSteady::time_point> TvDeadline;
  // The device clock's second up to which the week has been followed; none when the clock
  // is held still or has just been set.
  std::optional<TDeviceSecond> WatchedUntil;
  // How long the reply being built waits for the television's answer.
  std::chrono::milliseconds TvWait{0};

  std::mutex WriteLock;  // one writer on the line at a time; guards Fd against Unplug

  // The thread's own state.
  TBytes Pending;              // received bytes not yet part of a complete frame
  std::optional<TBytes> Held;  // a reply kept back by HoldBack

  ~TImpl() {
    Shutdown();
    if (Fd >= 0) close(Fd);
    for (int fd : Wake)
      if (fd >= 0) close(fd);
  }

  void Start() {
    if (Fd < 0) return;
    if (pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      Wake[0] = Wake[1] = -1;
      return;
    }
    SetNonBlocking(Fd);
    Thread = std::thread([this] { Run(); });
  }

  void Shutdown() {
    Stop = true;
    if (Wake[1] >= 0) {
      const std::uint8_t b = 1;
      [[maybe_unused]] const ssize_t r = write(Wake[1], &b, 1);
    }
    if (Thread.joinable()) Thread.join();
  }

  // Waits for Duration or until the simulator stops; false when it stops.
  bool Pause(std::chrono::nanoseconds Duration) {
    const auto end = TSteady::now() + Duration;
    while (!Stop) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - TSteady::now());
      if (left.count() <= 0) return true;
      pollfd p{Wake[0], POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
    return false;
  }

  // A precise sleep until Deadline, for pacing; false when the simulator stops.
  bool SleepUntil(TSteady::time_point Deadline) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Deadline.time_since_epoch()).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    return !Stop;
  }

  // Writes Bytes, byte by byte at line speed when Paced. Gives up when the simulator stops
  // or the line takes nothing for kWriteStall.
  void WriteLine(const TBytes& Bytes, bool Paced) {
    std::lock_guard<std::mutex> guard(WriteLock);
    if (Fd < 0) return;
    if (!Paced) {
      WriteSome(Bytes.data(), Bytes.size());
      return;
    }
    auto next = TSteady::now();
    for (std::uint8_t b : Bytes) {
      if (!WriteSome(&b, 1)) return;
      next += kByteTime;
      if (!SleepUntil(next)) return;
    }
  }

  bool WriteSome(const std::uint8_t* Data, std::size_t Count) {
    auto lastProgress = TSteady::now();
    while (Count > 0 && !Stop) {
      const ssize_t n = write(Fd, Data, Count);
      if (n > 0) {
        BytesOut += static_cast<std::uint64_t>(n);
        Data += n;
        Count -= static_cast<std::size_t>(n);
        lastProgress = TSteady::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EIO) return false;
      if (TSteady::now() - lastProgress > kWriteStall) return false;
      // Full, or nobody has the line open (EIO on a pseudo-terminal): look again shortly.
      pollfd p[2]{{Fd, POLLOUT, 0}, {Wake[0], POLLIN, 0}};
      poll(p, 2, n < 0 && errno == EIO ? kHangupRetryMs : 50);
    }
    return Count == 0;
  }

  static std::uint32_t SteadyMs() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TSteady::now().time_since_epoch())
            .count());
  }

  // Holds a reply back until DelayMs have passed on the faults' clock.
  void DeferReply(TBytes Reply, const TFaults& Faults, std::uint32_t DelayMs) {
    TDeferred deferred;
    deferred.Stepped = static_cast<bool>(Faults.DeferClock);
    deferred.Clock =
        deferred.Stepped ? Faults.DeferClock : std::function<std::uint32_t()>(SteadyMs);
    deferred.Since = deferred.Clock();
    deferred.DelayMs = DelayMs;
    deferred.Reply = std::move(Reply);
    deferred.Faults = Faults;
    deferred.Faults.DelayMs = 0;
    deferred.Faults.SplitReply = false;
    std::lock_guard<std::mutex> guard(Lock);
    Deferred.push_back(std::move(deferred));
  }

  // Sends the deferred replies that are due, in the order they were held; those on a test's
  // clock only when Stepped is true.
  void SendDueReplies(bool Stepped) {
    std::vector<TDeferred> due;
    {
      std::lock_guard<std::mutex> guard(Lock);
      for (auto it = Deferred.begin(); it != Deferred.end();) {
        if ((Stepped || !it->Stepped) &&
            static_cast<std::uint32_t>(it->Clock() - it->Since) >= it->DelayMs) {
          due.push_back(std::move(*it));
          it = Deferred.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const TDeferred& d : due) {
      if (!Send(d.Reply, d.Faults)) return;
    }
  }

  // Whether a reply waits on the steady clock, which the thread looks at.
  bool HasDeferred() {
    std::lock_guard<std::mutex> guard(Lock);
    return std::any_of(Deferred.begin(), Deferred.end(),
                       [](const TDeferred& d) { return !d.Stepped; });
  }

  void Run() {
    std::uint8_t chunk[512];
    while (!Stop) {
      SendDueReplies(false);
      pollfd p[2]{{Fd, POLLIN, 0}, {Wake[0], POLLIN, 0}};
      // While replies are held back, their clock is looked at every few milliseconds.
      if (poll(p, 2, HasDeferred() ? kDeferLookMs : -1) < 0) {
        if (errno == EINTR) continue;
        Pause(std::chrono::milliseconds(kHangupRetryMs));
        continue;
      }
      if (p[1].revents & POLLIN) {
        while (read(Wake[0], chunk, sizeof(chunk)) > 0) {
        }
      }
      if (Stop) break;
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(Fd, chunk, sizeof(chunk));
      if (n > 0) {
        BytesIn += static_cast<std::uint64_t>(n);
        Feed(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The other side of a pseudo-terminal is closed (the tool closed the port), or the
        // device failed: wait for it to come back.
        Pause(std::chrono::milliseconds(kHangupRetryMs));
      }
    }
  }

  // Collects received bytes into frames: noise before a start byte is dropped, a frame
  // begun is kept until its end byte arrives.
  void Feed(const std::uint8_t* Data, std::size_t Count) {
    Pending.insert(Pending.end(), Data, Data + Count);
    while (!Pending.empty()) {
      const auto start = std::find(Pending.begin(), Pending.end(), PKT_START);
      Pending.erase(Pending.begin(), start);
      if (Pending.empty()) return;
      const auto end = std::find(Pending.begin() + 1, Pending.end(), PKT_END);
      if (end == Pending.end()) {
        if (Pending.size() > kMaxPendingFrame) Pending.clear();
        return;
      }
      TBytes frame(Pending.begin(), end + 1);
      Pending.erase(Pending.begin(), end + 1);
      frame.resize(DecodeFrame(frame));
      if (!frame.empty()) Serve(frame);
    }
  }

  // Brings the television up to now: the switching times the clock has passed, then the end
  // of a switch under way. Called under Lock before the model is read or changed, so that
  // every observer sees the same television.
  void SettleTv() {
    FollowSchedule();
    if (TvDeadline && TSteady::now() >= *TvDeadline) {
      Model.TvPowerState = TvTarget;
      TvDeadline.reset();
    }
  }

  // A power command reaching the television, sent at Since.
  void SwitchTv(bool On, TSteady::time_point Since) {
    if (Model.TvUnpowered || Model.TvIgnoresController) return;
    Model.TvPowerState = On ? tvSwitchingOn : tvSwitchingOff;
    TvTarget = On ? tvOn : tvOff;
    TvDeadline = Since + Model.TvSwitchTime;
  }

  // Acts on the last switching time that the device clock passed since it was last looked at.
  void FollowSchedule() {
    if (Model.RawClock) {
      WatchedUntil.reset();
      return;
    }
    const auto steadyNow = TSteady::now();
    const auto deviceTime = TSystem::now() + Model.ClockOffset;
    const TDeviceSecond deviceSecond = std::chrono::floor<std::chrono::seconds>(deviceTime);
    // The clock going back (the local time's daylight saving change) restarts the watch.
    if (!WatchedUntil || deviceSecond < *WatchedUntil) {
      WatchedUntil = deviceSecond;
      return;
    }
    const std::int64_t passed = (deviceSecond - *WatchedUntil).count();
    WatchedUntil = deviceSecond;
    if (passed == 0 || Model.WorkMode != 0) return;
    const auto last = LastSwitching(Model.Schedule, WeekSecond(deviceSecond), passed);
    if (!last) return;
    // The switch began when the clock read the switching time, a little before now.
    const auto since = deviceTime - (deviceSecond - std::chrono::seconds(last->Ago));
    SwitchTv(last->On, steadyNow - std::chrono::duration_cast<TSteady::duration>(since));
  }

  // The clock was set: what it jumped over is not acted on.
  void RestartWatch() {
    WatchedUntil.reset();
    FollowSchedule();
  }

  void Serve(const TBytes& Request) {
    TFaults faults;
    {
      std::lock_guard<std::mutex> guard(Lock);
      Received.push_back(Request);
      faults = FaultSet;
    }
    Arrived.notify_all();
    if (faults.Silent) return;
    if (faults.Ignore && faults.Ignore(Request)) return;

    const bool forget = faults.Forget && faults.Forget(Request);
    std::optional<TBytes> reply;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (forget) {
        // Answered as usual, and everything the request changed put back.
        const TDeviceModel model = Model;
        const std::uint8_t tvTarget = TvTarget;
        const auto tvDeadline = TvDeadline;
        const auto watchedUntil = WatchedUntil;
        reply = Answer(Request, faults);
        Model = model;
        TvTarget = tvTarget;
        TvDeadline = tvDeadline;
        WatchedUntil = watchedUntil;
      } else {
        reply = Answer(Request, faults);
      }
      faults.DelayMs += static_cast<std::uint32_t>(TvWait.count());
    }
    if (faults.Mute && faults.Mute(Request)) return;
    if (faults.LateBy) faults.DelayMs += faults.LateBy(Request);
    if (reply && faults.WrongCode) (*reply)[0] = kWrongReplyCode;
    const std::uint32_t deferMs = faults.Defer ? faults.Defer(Request) : 0;
    if (reply && deferMs > 0) {
      DeferReply(std::move(*reply), faults, deferMs);
      return;
    }

    std::vector<TBytes> out;
    if (Held) {
      out.push_back(std::move(*Held));
      Held.reset();
    }
    if (reply) {
      if (faults.HoldBack)
        Held = std::move(reply);
      else
        out.push_back(std::move(*reply));
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i > 0 && !Pause(std::chrono::milliseconds(faults.SplitGapMs))) return;
      if (!Send(out[i], faults)) return;
    }
  }

  // Carries out one request on the model and builds its reply; none for a request the
  // device does not know or that is too short. Called under Lock.
  std::optional<TBytes> Answer(const TBytes& Request, const TFaults& Faults) {
    SettleTv();
    TvWait = std::chrono::milliseconds(0);
    const std::size_t len = Request.size();
    const std::uint8_t cmd = Request[0];
    switch (cmd) {
      case cmdPing:
        return TBytes{rspPing};
      case cmdGetDeviceId: {
        TBytes r{cmdGetDeviceId, 'R', 'T', 'C'};
        r.insert(r.end(), Model.NameBytes.begin(), Model.NameBytes.end());
        return r;
      }
      case cmdGetDeviceStatus:
        return TBytes{cmdGetDeviceStatus, static_cast<std::uint8_t>(((Model.WorkMode & 1) << 1) |
                                                                    (Model.PlayerOn & 1))};
      case cmdGetCecParams:
        return TBytes{cmdGetCecParams, Model.LogicalAddress, Model.HdmiInput};
      case cmdSetCecParams:
        if (len < 3) return std::nullopt;
        Model.LogicalAddress = Request[1];
        Model.HdmiInput = Request[2];
        return TBytes{cmdSetCecParams};
      case cmdGetOnOffTime: {
        if (len < 2 || Request[1] > 6) return std::nullopt;
        const std::uint8_t day = Request[1];
        const auto& d = Model.Schedule[day];
        const std::uint8_t named = Faults.WrongDayEcho ? (day + 1) % 7 : day;
        return TBytes{cmdGetOnOffTime,   named,        PackSecond(d.On), d.On.Minute, d.On.Hour,
                      PackSecond(d.Off), d.Off.Minute, d.Off.Hour};
      }
      case cmdSetOnOffTime: {
        if (len < 8 || Request[1] > 6) return std::nullopt;
        const std::uint8_t day = Request[1];
        auto& d = Model.Schedule[day];
        d.DayOfWeek = day;
        d.On = UnpackTime(Request[2], Request[3], Request[4]);
        d.Off = UnpackTime(Request[5], Request[6], Request[7]);
        return TBytes{cmdSetOnOffTime,
                      static_cast<std::uint8_t>(Faults.WrongDayEcho ? (day + 1) % 7 : day)};
      }
      case cmdGetCurrentTime: {
        TBytes r{cmdGetCurrentTime};
        const auto clock = ClockBytes();
        r.insert(r.end(), clock.begin(), clock.end());
        return r;
      }
      case cmdSetCurrentTime:
        if (len < 8) return std::nullopt;
        SetClock(Request);
        return TBytes{cmdSetCurrentTime};
      case cmdSetTvPower: {
        if (len < 2) return std::nullopt;
        SwitchTv(Request[1] != 0, TSteady::now());
        SettleTv();
        return TBytes{cmdSetTvPower};
      }
      case cmdGetTvPowerState:
        return TvStateReply();
      default:
        return std::nullopt;
    }
  }

  // The controller asks the television and answers when it has the television's answer or
  // has given up waiting for it.
  TBytes TvStateReply() {
    if (Model.TvUnpowered || Model.TvAnswerDelay > kTvAnswerLimit) {
      TvWait = kTvAnswerLimit;
      return TBytes{cmdGetTvPowerState, tvNoAnswer};
    }
    TvWait = Model.TvAnswerDelay;
    return TBytes{cmdGetTvPowerState, Model.TvPowerState};
  }

  std::array<std::uint8_t, 7> ClockBytes() const {
    if (Model.RawClock) return Model.RawClockBytes;
    const auto now = std::chrono::system_clock::now() + Model.ClockOffset;
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto dow = static_cast<std::uint8_t>((tm.tm_wday & 0x07) | (Model.Flag3 ? 0x08 : 0) |
                                               (Model.Flag7 ? 0x80 : 0));
    return {static_cast<std::uint8_t>(tm.tm_sec),
            static_cast<std::uint8_t>(tm.tm_min),
            static_cast<std::uint8_t>(tm.tm_hour),
            static_cast<std::uint8_t>(tm.tm_mday),
            static_cast<std::uint8_t>(tm.tm_mon + 1),
            static_cast<std::uint8_t>((tm.tm_year + 1900 - 2000) & 0xFF),
            dow};
  }

  // The clock now reads the received time and ticks on from it.
  void SetClock(const TBytes& Request) {
    std::array<std::uint8_t, 7> raw{};
    std::copy_n(Request.begin() + 1, raw.size(), raw.begin());
    Model.LastSetClock = raw;
    Model.Flag3 = (raw[6] & 0x08) != 0;
    Model.RawClock = false;
    std::tm tm{};
    tm.tm_sec = raw[0];
    tm.tm_min = raw[1];
    tm.tm_hour = raw[2];
    tm.tm_mday = raw[3];
    tm.tm_mon = raw[4] - 1;
    tm.tm_year = raw[5] + 100;
    tm.tm_isdst = -1;
    const std::time_t t = mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return;
    // Rounded up, so that the clock reads the set second at once and not the one before.
    Model.ClockOffset = std::chrono::ceil<std::chrono::milliseconds>(
        std::chrono::system_clock::from_time_t(t) - std::chrono::system_clock::now());
    RestartWatch();
  }

  // Sends one reply with the faults that shape it on the line; false when the simulator
  // stops meanwhile.
  bool Send(const TBytes& Reply, const TFaults& Faults) {
    if (Faults.DelayMs > 0 && !Pause(std::chrono::milliseconds(Faults.DelayMs))) return false;
    TBytes bytes;
    if (Faults.NoiseBefore) bytes = NoiseBytes;
    const TBytes frame = Frame(Reply);
    if (Faults.CutFrameBefore)
      bytes.insert(bytes.end(), frame.begin(),
                   frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2));
    // A split reply is cut in the middle of its own frame, after what comes before it.
    const std::size_t cut = bytes.size() + frame.size() / 2;
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    if (Faults.RepeatReply && Faults.RepeatGapMs == 0)
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    if (!Faults.SplitReply) {
      WriteLine(bytes, Faults.Paced);
    } else {
      WriteLine(TBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)),
                Faults.Paced);
      if (!Pause(std::chrono::milliseconds(Faults.SplitGapMs))) return false;
      WriteLine(TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()),
                Faults.Paced);
    }
    if (Faults.RepeatReply && Faults.RepeatGapMs > 0) {
      if (!Pause(std::chrono::milliseconds(Faults.RepeatGapMs))) return false;
      WriteLine(frame, Faults.Paced);
    }
    return !Stop;
  }
};

TDeviceSimulator::TDeviceSimulator() : FImpl(std::make_unique<TImpl>()) {
  int master = -1;
  int slave = -1;
  char name[256]{};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  // The slave stays raw for whoever opens it next: with the default line discipline the
  // kernel would echo the simulator's replies back to it and mangle control bytes. The
  // simulator keeps no slave open: a held slave would keep a port that the tool opened
  // exclusively locked against its own reopening.
  SetRaw(slave);
  close(slave);
  FImpl->Fd = master;
  FImpl->Path = name;
  FImpl->Start();
}

TDeviceSimulator::TDeviceSimulator(const std::string& DevicePath)
    : FImpl(std::make_unique<TImpl>()) {
  const int fd = open(DevicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  if (!SetRaw(fd)) {
    close(fd);
    return;
  }
  tcflush(fd, TCIOFLUSH);
  FImpl->Fd = fd;
  FImpl->Path = DevicePath;
  FImpl->Start();
}

TDeviceSimulator::~TDeviceSimulator() = default;

const std::string& TDeviceSimulator::Path() const { return FImpl->Path; }

std::string TDeviceSimulator::ListedName() const {
  const std::string& path = FImpl->Path;
  return path.rfind(PortPathPrefix, 0) == 0 ? path.substr(PortPathPrefix.size()) : path;
}

void TDeviceSimulator::SetFaults(const TFaults& Faults) {
  std::lock_guard<std::mutex> guard(FImpl->Lock);
  FImpl->FaultSet = Faults;
}

TFaults TDeviceSimulator::Faults() {
  std::lock_guard<std::mutex> guard(FImpl->Lock);
  return FImpl->FaultSet;
}

void TDeviceSimulator::SetModel(const TDeviceModel& Model) {
  Update([&](TDeviceModel& m) { m = Model; });
}

TDeviceModel TDeviceSimulator::Model() {
  std::lock_guard<std::mutex> guard(FImpl->Lock);
  FImpl->SettleTv();
  return FImpl->Model;
}

void TDeviceSimulator::Update(const std::function<void(TDeviceModel&)>& Change) {
  std::lock_guard<std::mutex> guard(FImpl->Lock);
  FImpl->SettleTv();
  TDeviceModel& model = FImpl->Model;
  const std::uint8_t before = model.TvPowerState;
  const bool wasUnpowered = model.TvUnpowered;
  const auto offset = model.ClockOffset;
  const bool raw = model.RawClock;
  Change(model);
  // A television state set by hand ends any switching under way, and so does a cut of the
  // mains, which leaves the television off.
  if (model.TvUnpowered && !wasUnpowered) model.TvPowerState = tvOff;
  if (model.TvPowerState != before || model.TvUnpowered) FImpl->TvDeadline.reset();
  if (model.ClockOffset != offset || model.RawClock != raw) FImpl->RestartWatch();
}

std::size_t TDeviceSimulator::DeferredReplies() {
  std::lock_guard<std::mutex> guard(FImpl->Lock);
  return FImpl->Deferred.size();
}

void TDeviceSimulator::SendDueReplies() { FImpl->SendDueReplies(true); }

std::vector<std::vector<std::uint8_t>> TDeviceSimulator::Requests() {
  std::lock_guard<std::mutex> guard(FImpl->Lock);
  return FImpl->Received;
}

void TDeviceSimulator::ClearRequests() {
  std::lock_guard<std::mutex> guard(FImpl->Lock);
  FImpl->Received.clear();
  FImpl->BytesIn = 0;
  FImpl->BytesOut = 0;
}

TDeviceSimulator::TWireBytes TDeviceSimulator::WireBytes() const {
  return {FImpl->BytesIn.load(), FImpl->BytesOut.load()};
}

bool TDeviceSimulator::WaitForRequests(std::size_t Count, std::chrono::milliseconds Timeout) {
  std::unique_lock<std::mutex> guard(FImpl->Lock);
  return FImpl->Arrived.wait_for(guard, Timeout, [&] { return FImpl->Received.size() >= Count; });
}

void TDeviceSimulator::SendRaw(const std::vector<std::uint8_t>& Bytes) {
  FImpl->WriteLine(Bytes, Faults().Paced);
}

void TDeviceSimulator::Unplug() {
  FImpl->Shutdown();
  std::lock_guard<std::mutex> guard(FImpl->WriteLock);
  if (FImpl->Fd >= 0) close(FImpl->Fd);
  FImpl->Fd = -1;
}

}  // namespace qev::sim
