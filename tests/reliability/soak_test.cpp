// The soak: continuous refreshes and random writes against the simulated device on its real
// clock, while a second thread switches random faults on and off. It runs QEV_SOAK_SECONDS
// (60 by default; QEV_SOAK_SEED repeats a run) and checks that
//  - every command finishes within its worst case, A x (N x 890 + 500) ms per exchange: no
//    deadlock and no hang;
//  - every accepted write that ran with no fault about is read back with the written values,
//    into the cache and on the device;
//  - the resident memory stays flat after the warm-up.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "await_pass.h"
#include "control/qev_control.h"
#include "reliability_support.h"
#include "support/day_values.h"

namespace qev::rel {
namespace {

std::int64_t EnvNumber(const char* Name, std::int64_t Default) {
  const char* text = std::getenv(Name);
  if (text == nullptr || *text == 0) return Default;
  return std::strtoll(text, nullptr, 10);
}

// The worst case of one exchange of A attempts of N reads each against a device that never
// answers: every read waits out its time-out and its pause, every attempt its 500 ms wait.
constexpr std::int64_t ExchangeMs(std::int64_t Attempts, std::int64_t Reads) {
  return Attempts * (Reads * kReadCycleMs + 500);
}
constexpr std::int64_t kReadMs = ExchangeMs(3, 5);
constexpr std::int64_t kWriteMs = ExchangeMs(3, 10);
constexpr std::int64_t kTvStateMs = ExchangeMs(3, 20);
// The worker's loop, scheduling and a line paced at 38400 baud come on top.
constexpr std::int64_t kSlackMs = 1000;

// Stale replies that a fault left on the line (held back or delayed past their exchange) are
// read by the commands that follow it. A command counts as free of faults only when no fault
// was on while it ran, the last one ended this long before it was posted, and two commands
// have completed since then.
constexpr std::int64_t kQuietBeforeMs = 1500;
constexpr int kDrainCommands = 2;

enum class TKind { Refresh, WriteDay, WriteWeek, WriteCec, SyncTime, TvState };

const std::map<TKind, const char*> kKindNames{
    {TKind::Refresh, "refresh"},      {TKind::WriteDay, "day write"},
    {TKind::WriteWeek, "week write"}, {TKind::WriteCec, "CEC write"},
    {TKind::SyncTime, "clock sync"},  {TKind::TvState, "TV-status read"},
};

std::int64_t WorstCaseMs(TKind Kind) {
  switch (Kind) {
    case TKind::Refresh:
    case TKind::SyncTime:  // setting the clock listens as long as a read
      return 2 * kReadMs;
    case TKind::WriteDay:
    case TKind::WriteCec:
      return kWriteMs + kReadMs;
    case TKind::WriteWeek:
      return 7 * (kWriteMs + kReadMs);
    case TKind::TvState:
      return kTvStateMs;
  }
  return 0;
}

// Switches random faults on for 0.2 to 1.2 s, then off for 2 to 5 s, until stopped, and keeps
// the record a command needs to tell whether a fault came near it.
class TFaultSwitch {
 public:
  struct TMark {
    std::uint64_t Started = 0;  // fault periods begun so far
    bool On = false;
    TSteady::time_point LastOff{};
  };

  TFaultSwitch(sim::TDeviceSimulator& Device, std::uint32_t Seed)
      : FDevice(Device), FRng(Seed), FThread([this] { Run(); }) {}
  ~TFaultSwitch() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    FDevice.SetFaults({});
  }

  TMark Mark() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FMark;
  }
  std::map<std::string, int> Counts() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FCounts;
  }

 private:
  // False once stopped.
  bool Pause(std::int64_t Ms) {
    std::unique_lock<std::mutex> lock(FMutex);
    return !FWake.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FStop; });
  }

  std::pair<std::string, sim::TFaults> Pick() {
    sim::TFaults f;
    switch (std::uniform_int_distribution<int>(0, 8)(FRng)) {
      case 0:
        f.Silent = true;
        return {"silence", f};
      case 1:
        f.DelayMs = std::uniform_int_distribution<std::uint32_t>(100, 1200)(FRng);
        return {"late replies", f};
      case 2:
        f.SplitReply = true;
        return {"split replies", f};
      case 3:
        f.NoiseBefore = true;
        return {"noise", f};
      case 4:
        f.WrongCode = true;
        return {"wrong kind", f};
      case 5:
        f.WrongDayEcho = true;
        return {"wrong day", f};
      case 6:
        f.HoldBack = true;
        return {"replies one request late", f};
      case 7:
        f.Paced = true;
        f.NoiseBefore = true;
        return {"paced line with noise", f};
      default:
        f.Ignore = [](const TBytes& Request) { return Request[0] == cmdGetOnOffTime; };
        return {"schedule reads unanswered", f};
    }
  }

  void Run() {
    std::uniform_int_distribution<std::int64_t> off(2000, 5000);
    std::uniform_int_distribution<std::int64_t> on(200, 1200);
    while (Pause(off(FRng))) {
      auto [name, faults] = Pick();
      {
        std::lock_guard<std::mutex> lock(FMutex);
        ++FMark.Started;
        FMark.On = true;
        ++FCounts[name];
      }
      FDevice.SetFaults(faults);
      const bool more = Pause(on(FRng));
      FDevice.SetFaults({});
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FMark.On = false;
        FMark.LastOff = TSteady::now();
      }
      if (!more) return;
    }
  }

  sim::TDeviceSimulator& FDevice;
  std::mt19937 FRng;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  TMark FMark;
  std::map<std::string, int> FCounts;
  std::thread FThread;  // last: starts once everything above is built
};

struct TKindTally {
  std::uint64_t Done = 0;
  std::uint64_t Refused = 0;
  std::uint64_t OverBound = 0;
  std::int64_t LongestMs = 0;
};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    Ports.Set({Device.ListedName()});
    Control = std::make_unique<TQEVControl>(Ports.Lister());
    ASSERT_TRUE(test::PostAndAwaitDone(
        *Control, [&] { return Control->Connect(Device.Path()); }, {}, 30s));
    ASSERT_EQ(Control->GetState(), stConnected);
  }

  TScheduleDay RandomDay() {
    auto pick = [&](int Max) {
      return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, Max)(Rng));
    };
    const auto time = [&] {
      const bool enabled = pick(1) != 0;
      const int hour = pick(23);
      const int minute = pick(59);
      return support::Time(enabled, hour, minute, pick(59));
    };
    const TSwitchTime on = time();
    return support::Day(0, {on, time()});
  }

  // Posts one random command; the checks of its read-back, run when it ends free of faults.
  // Nothing when the controller refused it.
  std::optional<std::function<std::vector<std::string>()>> Post(TKind Kind) {
    switch (Kind) {
      case TKind::Refresh:
        if (!Control->RequestRefresh()) return std::nullopt;
        return [] { return std::vector<std::string>(); };
      case TKind::TvState:
        if (!Control->RequestTvPowerState(Control->GetConnectionCount()).Taken())
          return std::nullopt;
        return [] { return std::vector<std::string>(); };
      case TKind::WriteDay: {
        const auto day = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 6)(Rng));
        const TScheduleDay times = RandomDay();
        if (!Control->SetOnOffTime(support::Day(day, times), Control->GetConnectionCount()).Taken())
          return std::nullopt;
        return [this, day, times] { return CheckDays({{day, times}}); };
      }
      case TKind::WriteWeek: {
        std::array<TScheduleDay, 7> week;
        for (auto& d : week) d = RandomDay();
        if (!Control->SetOnOffTimes(week, Control->GetConnectionCount()).Taken())
          return std::nullopt;
        return [this, week] {
          std::vector<std::pair<std::uint8_t, TScheduleDay>> days;
          for (std::uint8_t d = 0; d < 7; ++d) days.emplace_back(d, week[d]);
          return CheckDays(days);
        };
      }
      case TKind::WriteCec: {
        TCecParams p;
        p.LogicalAddress =
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 15)(Rng));
        p.HdmiInput = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 15)(Rng));
        if (!Control->SetCecParams(p, Control->GetConnectionCount()).Taken()) return std::nullopt;
        return [this, p] {
          std::vector<std::string> lost;
          const TCecParams cached = Control->GetCecParams();
          const sim::TDeviceModel device = Device.Model();
          if (cached.LogicalAddress != p.LogicalAddress || cached.HdmiInput != p.HdmiInput ||
              device.LogicalAddress != p.LogicalAddress || device.HdmiInput != p.HdmiInput) {
            lost.push_back("CEC parameters");
          }
          return lost;
        };
      }
      case TKind::SyncTime:
        if (!Control->RequestTimeSync(Control->GetConnectionCount()).Taken()) return std::nullopt;
        return [this] {
          // The clock read back is the PC's time, give or take the exchange.
          const TDeviceTime t = Control->GetCurrentTime();
          const std::time_t now = std::time(nullptr);
          std::tm local{};
          localtime_r(&now, &local);
          const int device = t.Hour * 3600 + t.Minute * 60 + t.Second;
          const int pc = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
          const int apart = std::abs(device - pc);
          if (std::min(apart, 86400 - apart) > 3) return std::vector<std::string>{"clock"};
          return std::vector<std::string>();
        };
    }
    return std::nullopt;
  }

  std::vector<std::string> CheckDays(
      const std::vector<std::pair<std::uint8_t, TScheduleDay>>& Days) {
    std::vector<std::string> lost;
    std::array<TScheduleDay, 7> cached;
    Control->GetOnOffTimes(cached);
    const sim::TDeviceModel device = Device.Model();
    for (const auto& [day, times] : Days) {
      if (cached[day].Times() != times.Times() || cached[day].DayOfWeek != day ||
          device.Schedule[day].Times() != times.Times()) {
        lost.push_back("day " + std::to_string(day));
      }
    }
    return lost;
  }

  TKind RandomKind() {
    // Mostly refreshes, as the window's tick asks for one every second.
    static const std::array<std::pair<TKind, int>, 6> weights{{{TKind::Refresh, 35},
                                                               {TKind::WriteDay, 25},
                                                               {TKind::WriteWeek, 8},
                                                               {TKind::WriteCec, 15},
                                                               {TKind::SyncTime, 10},
                                                               {TKind::TvState, 7}}};
    int roll = std::uniform_int_distribution<int>(0, 99)(Rng);
    for (const auto& [kind, weight] : weights) {
      if (roll < weight) return kind;
      roll -= weight;
    }
    return TKind::Refresh;
  }

  TPorts Ports;
  sim::TDeviceSimulator Device;
  std::unique_ptr<TQEVControl> Control;
  std::mt19937 Rng;
};

TEST_F(Soak, RefreshesAndWritesUnderSwitchingFaults) {
  const std::int64_t seconds = EnvNumber("QEV_SOAK_SECONDS", 60);
  const auto seed = static_cast<std::uint32_t>(EnvNumber("QEV_SOAK_SEED", std::random_device()()));
  std::cout << "soak: " << seconds << " s, QEV_SOAK_SEED=" << seed << "\n";
  RecordProperty("seed", std::to_string(seed));
  Rng.seed(seed);

  std::map<TKind, TKindTally> tally;
  std::uint64_t writesAccepted = 0;
  std::uint64_t writesClean = 0;
  std::vector<std::string> lost;
  std::int64_t rssBaseline = -1;
  std::int64_t rssMax = 0;
  std::uint64_t rssSamples = 0;
  auto nextSample = TSteady::now();
  const auto start = TSteady::now();
  const auto warmUp = start + std::chrono::seconds(std::max<std::int64_t>(5, seconds / 5));
  const auto end = start + std::chrono::seconds(seconds);
  {
    TFaultSwitch faults(Device, seed + 1);
    std::uint64_t lastStarted = 0;
    TSteady::time_point lastOff{};
    int drained = kDrainCommands;
    while (TSteady::now() < end) {
      if (TSteady::now() >= nextSample) {
        const std::int64_t rss = RssKiB();
        ++rssSamples;
        if (TSteady::now() >= warmUp) {
          if (rssBaseline < 0) rssBaseline = rss;
          rssMax = std::max(rssMax, rss);
        }
        nextSample += 1s;
      }

      const TKind kind = RandomKind();
      const TFaultSwitch::TMark before = faults.Mark();
      if (before.LastOff != lastOff) {
        lastOff = before.LastOff;
        drained = 0;
      }
      const auto posted = TSteady::now();
      const std::int64_t boundMs = WorstCaseMs(kind) + kSlackMs;
      std::optional<std::function<std::vector<std::string>()>> check;
      const bool done = test::PostAndAwaitDone(
          *Control,
          [&] {
            check = Post(kind);
            return check.has_value();
          },
          {}, std::chrono::milliseconds(boundMs));
      if (!check) {
        ++tally[kind].Refused;
        std::this_thread::sleep_for(5ms);
        continue;
      }
      const std::int64_t tookMs = MsSince(posted);
      TKindTally& t = tally[kind];
      t.LongestMs = std::max(t.LongestMs, tookMs);
      if (!done) {
        ++t.OverBound;
        lost.push_back(std::string(kKindNames.at(kind)) + " still running after " +
                       std::to_string(boundMs) + " ms");
        break;
      }
      ++t.Done;
      const TFaultSwitch::TMark after = faults.Mark();
      const bool clean = !before.On && after.Started == before.Started &&
                         after.Started == lastStarted && drained >= kDrainCommands &&
                         posted - before.LastOff >= std::chrono::milliseconds(kQuietBeforeMs);
      lastStarted = after.Started;
      if (after.LastOff == lastOff) ++drained;
      const bool isWrite = kind == TKind::WriteDay || kind == TKind::WriteWeek ||
                           kind == TKind::WriteCec || kind == TKind::SyncTime;
      if (!isWrite) continue;
      ++writesAccepted;
      if (!clean) continue;
      ++writesClean;
      for (const std::string& what : (*check)()) {
        lost.push_back(std::string(kKindNames.at(kind)) + ": " + what + " not read back");
      }
    }
    std::ostringstream kinds;
    for (const auto& [name, count] : faults.Counts()) kinds << name << " " << count << ", ";
    std::uint64_t periods = 0;
    for (const auto& entry : faults.Counts()) periods += static_cast<std::uint64_t>(entry.second);
    std::string kindText = kinds.str();
    if (!kindText.empty()) kindText.resize(kindText.size() - 2);
    Report("soak", "fault periods switched on and off", periods, 0, kindText);
    std::cout << "faults: " << kindText << "\n";
  }
  const std::int64_t rssGrowth = rssBaseline < 0 ? 0 : rssMax - rssBaseline;

  // At the end, free of faults: once a refresh has read again what was unknown, the whole cache
  // is what the device holds, whatever the faults did to the commands that wrote it.
  ASSERT_TRUE(WaitUntil([&] { return Control->MailboxFree(); }, 60s));
  if (Control->GetState() != stConnected) {
    ASSERT_TRUE(test::PostAndAwaitDone(
        *Control, [&] { return Control->Connect(Device.Path()); }, {}, 60s));
  }
  ASSERT_EQ(Control->GetState(), stConnected);
  ASSERT_TRUE(WaitUntil([&] { return Control->MailboxFree(); }, 60s));
  ASSERT_TRUE(test::PostAndAwaitDone(
      *Control, [&] { return Control->RequestRefresh(); }, {}, 60s));
  ASSERT_TRUE(WaitUntil([&] { return Control->MailboxFree(); }, 60s));
  {
    const TUnconfirmed unknown = Control->GetUnconfirmed();
    EXPECT_FALSE(unknown.Any()) << "still unconfirmed after a refresh free of faults";
    std::array<TScheduleDay, 7> cached;
    Control->GetOnOffTimes(cached);
    const sim::TDeviceModel held = Device.Model();
    for (std::uint8_t d = 0; d < 7; ++d) {
      EXPECT_EQ(cached[d].Times(), held.Schedule[d].Times()) << "day " << int(d) << " at the end";
    }
    const TCecParams cec = Control->GetCecParams();
    EXPECT_EQ(cec.LogicalAddress, held.LogicalAddress) << "at the end";
    EXPECT_EQ(cec.HdmiInput, held.HdmiInput) << "at the end";
  }

  EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);
  // A few pages of allocator slack are normal; a leak per command would show as megabytes.
  constexpr std::int64_t kRssGrowthLimitKiB = 4096;
  if (!kSanitized) {
    EXPECT_LT(rssGrowth, kRssGrowthLimitKiB) << "resident memory grew";
  }
  EXPECT_GT(writesClean, 0u) << "no write ran free of faults: the soak proved nothing";

  std::uint64_t commands = 0;
  std::uint64_t overBound = 0;
  for (const auto& [kind, t] : tally) {
    commands += t.Done + t.OverBound;
    overBound += t.OverBound;
    std::ostringstream figures;
    figures << "longest " << t.LongestMs << " ms of " << WorstCaseMs(kind) << ", " << t.Refused
            << " refused";
    Report("soak", std::string(kKindNames.at(kind)) + " commands finished in bound",
           t.Done + t.OverBound, t.OverBound, figures.str());
    std::cout << kKindNames.at(kind) << ": " << t.Done << " done, " << figures.str() << "\n";
  }
  std::ostringstream writes;
  writes << writesAccepted << " accepted, " << writesClean << " free of faults";
  Report("soak", "writes free of faults read back with the written values", writesClean,
         lost.size() - overBound, writes.str());
  std::ostringstream memory;
  memory << "baseline " << rssBaseline << " KiB, growth " << rssGrowth << " KiB"
         << (kSanitized ? " (sanitizer build: not judged)" : "");
  Report("soak", "resident memory sampled once a second", rssSamples,
         !kSanitized && rssGrowth >= kRssGrowthLimitKiB ? 1 : 0, memory.str());
  std::cout << commands << " commands, " << writes.str() << ", " << memory.str() << "\n";
}

}  // namespace
}  // namespace qev::rel
