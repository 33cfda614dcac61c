#include "link_figures.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "control/exchange.h"
#include "control/qev_control.h"
#include "link/clock.h"
#include "link/com_port.h"
#include "link/port_list.h"
#include "protocol/frame.h"
#include "protocol/packets.h"
#include "sim/device_simulator.h"

namespace qev::bench {

namespace {

// Both the speed the port is opened with and the wire-time floors come from this number; at ten
// bits a byte it makes about 0.26 ms for each byte.
constexpr std::int32_t kBaudRate = 38400;
// One byte on the line: a start bit, eight data bits and a stop bit.
constexpr double kByteMs = 10.0 * 1000.0 / kBaudRate;
// The quiet gap after the last byte that ends a read without an end byte; the gap floors ("Old
// floor") add it to every read, so that what ending at the frame's end byte saves shows.
constexpr double kIntervalMs = 50.0;
// A worker that looked into the mailbox instead of waking on the post would look this often;
// the gap floors add it.
constexpr double kPollMs = 10.0;
// What a hand-over may take: a posted command starts within this.
constexpr double kHandOverBoundMs = 1.0;
// A ping that nobody answers: five empty reads of 128 bytes (5 * 128 + 100 ms each), each
// followed by a 150 ms pause, then the 500 ms wait of a failed attempt.
constexpr double kSilentPingMs = 5 * ((5 * 128 + 100) + 150) + 500;

// The port as the exchange uses it, noting when the request went out and how many bytes the
// request and the last read had.
class TTimedPort final : public TByteLink {
 public:
  // Borrows the port, which has to outlive this object.
  explicit TTimedPort(TComPort& Port) : FPort(Port) {}

  std::int32_t Write(const void* Buffer, std::int32_t Count) override {
    // Stamped before the bytes are handed over, so the time of the write itself counts as part of
    // the transaction. If an exchange writes again, the later attempt replaces the stamp.
    WrittenAt = TSteady::now();
    Written = Count;
    return FPort.Write(Buffer, Count);
  }

  std::int32_t Read(void* Buffer, std::int32_t Count) override {
    const std::int32_t n = FPort.Read(Buffer, Count);
    // A result of zero or below is recorded as no bytes, so that it cannot lower a floor, while
    // the caller still gets it unchanged.
    LastRead = n > 0 ? n : 0;
    return n;
  }
  std::int32_t ReadFrame(void* Buffer, std::int32_t Count) override {
    // Supplies the protocol's start and end bytes, so that the port can end the read at the end
    // byte instead of waiting for quiet. The count is of bytes as framed, which is what the wire
    // carried.
    const std::int32_t n = FPort.ReadFrame(Buffer, Count, PKT_START, PKT_END);
    LastRead = n > 0 ? n : 0;
    return n;
  }
  void DiscardInput() override { FPort.DiscardInput(); }

  // These three describe only the latest write and read, so MeasureLink takes them right after
  // each exchange.
  TSteady::time_point WrittenAt;
  std::int32_t Written = 0;
  std::int32_t LastRead = 0;

 private:
  TComPort& FPort;
};

// One device transaction as the controller runs it: its shape, its request and the test its
// reply must pass.
struct TTransaction {
  // The name is also a key: the chain and refresh floors below and the qevctl figures find a
  // transaction by it. A changed name would drop its share from the sums here without any error.
  const char* Name;
  TExchangeShape Shape;
  TExchange::TBuild Build;
  std::function<bool(TReply)> Accept;
};

std::vector<TTransaction> Transactions() {
  TDeviceTime clock;
  clock.Second = 9;
  clock.Minute = 5;
  clock.Hour = 14;
  clock.Day = 21;
  clock.Month = 3;
  clock.Year = 13;
  clock.DayOfWeek = 4;
  TCecParams cec;
  cec.LogicalAddress = 4;
  cec.HdmiInput = 2;
  TScheduleDay day;
  day.DayOfWeek = 3;
  day.Times() = {{true, 7, 0}, {true, 23, 0}};

  return {
      {"Ping", kPingShape, PingRequest, AcceptPingReply},
      {"ReadDeviceId", kReadShape, GetDeviceIdRequest,
       [](TReply r) {
         std::array<std::uint8_t, 4> name{};
         return DecodeDeviceIdReply(r, name);
       }},
      {"ReadDeviceStatus", kReadShape, GetDeviceStatusRequest,
       [](TReply r) {
         TDeviceStatus d;
         return DecodeDeviceStatusReply(r, d);
       }},
      {"ReadCecParams", kReadShape, GetCecParamsRequest,
       [](TReply r) {
         TCecParams d;
         return DecodeCecParamsReply(r, d);
       }},
      {"ReadCurrentTime", kReadShape, GetCurrentTimeRequest,
       [](TReply r) {
         TDeviceTime d;
         return DecodeCurrentTimeReply(r, d);
       }},
      {"ReadOnOffTime", kReadShape, [] { return GetOnOffTimeRequest(3); },
       [](TReply r) {
         TScheduleDay d;
         return DecodeOnOffTimeReply(r, d);
       }},
      {"ReadTvPowerState", kTvStateShape, GetTvPowerStateRequest,
       [](TReply r) {
         std::uint8_t state = 0;
         return DecodeTvPowerStateReply(r, state);
       }},
      {"WriteCurrentTime", kSetClockShape, [clock] { return SetCurrentTimeRequest(clock); },
       AcceptSetCurrentTimeReply},
      {"WriteCecParams", kWriteShape, [cec] { return SetCecParamsRequest(cec); },
       AcceptSetCecParamsReply},
      {"WriteOnOffTime", kWriteShape, [day] { return SetOnOffTimeRequest(day); },
       [](TReply r) { return AcceptSetOnOffTimeReply(r, 3); }},
      {"WriteTvPower", kWriteShape, [] { return SetTvPowerRequest(1); }, AcceptSetTvPowerReply},
  };
}

// What the accepted runs of one transaction gave. Elapsed and Floor grow together, one entry a
// run, while the byte counts are those of the last accepted run.
struct TTransactionFigures {
  TSamples Elapsed;
  TSamples Floor;
  std::int32_t RequestBytes = 0;
  std::int32_t ReplyBytes = 0;
  int Failures = 0;
};

// Polls ten times a millisecond, so a wait may end about 0.1 ms late. The state is looked at
// before the deadline, so even a time-out of zero gets one look. True means any of the listed
// states, an error state included, so callers then ask which one it was.
bool WaitForState(TQEVControl& Control, std::initializer_list<std::uint8_t> States,
                  std::chrono::milliseconds Timeout) {
  const auto end = TSteady::now() + Timeout;
  for (;;) {
    const std::uint8_t s = Control.GetState();
    for (std::uint8_t wanted : States) {
      if (s == wanted) return true;
    }
    if (TSteady::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// The real clock, noting when the worker asks for the date (the first thing it does for a time
// synchronisation).
class TStampClock final : public TClock {
 public:
  TCalendarTime Now() override {
    // The stamp is stored before the count goes up, so a thread that sees the new count also finds
    // the stamp belonging to it.
    NowAt.store(TSteady::now().time_since_epoch().count());
    NowCalls.fetch_add(1);
    return RealClock().Now();
  }
  // Time and waits go through to the real clock unchanged, so the worker keeps its real timing.
  std::uint32_t GetTickCount() override { return RealClock().GetTickCount(); }
  bool Await(TWakeup& Wakeup, std::uint32_t Ms) override { return RealClock().Await(Wakeup, Ms); }
  bool Pause(TWakeup& Wakeup, std::uint32_t Ms) override { return RealClock().Pause(Wakeup, Ms); }

  // Steady-clock ticks as a plain number, because the worker writes it while the measuring thread
  // reads it.
  std::atomic<TSteady::rep> NowAt{0};
  std::atomic<int> NowCalls{0};
};

// Waits until the controller's count of finished requests reaches Posted, the count of posted ones
// read after the post. It gives up after 30 seconds, so that a stuck worker fails the figure
// instead of hanging the bench.
bool AwaitDone(TQEVControl& Control, std::uint64_t Posted) {
  const auto end = TSteady::now() + std::chrono::seconds(30);
  while (Control.RequestsDone() < Posted) {
    if (TSteady::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// A transaction by name, and how many times a sequence runs it.
struct TStep {
  const char* Name;
  int Times;
};
// The connection chain after the open: ping, identification and the ten reads.
constexpr std::array<TStep, 6> kChainSteps = {{{"Ping", 1},
                                               {"ReadDeviceId", 1},
                                               {"ReadDeviceStatus", 1},
                                               {"ReadCecParams", 1},
                                               {"ReadCurrentTime", 1},
                                               {"ReadOnOffTime", 7}}};
// The refresh once a second: the clock and the status.
constexpr std::array<TStep, 2> kRefreshSteps = {{{"ReadCurrentTime", 1}, {"ReadDeviceStatus", 1}}};

// The simulated device every figure measures, with the transactions measured one by one, whose
// floors the later rows add up.
struct TLinkBench {
  std::string DevicePath;
  std::string DeviceName;
  std::vector<TTransaction> Transactions;
  std::vector<TTransactionFigures> Figures;

  // The median floor of each named transaction, times its count, summed; with Bytes, its
  // request bytes likewise.
  double Floor(std::span<const TStep> Steps, int* Bytes = nullptr) const {
    double floor = 0;
    for (const auto& [name, times] : Steps) {
      for (std::size_t i = 0; i < Transactions.size(); ++i) {
        if (std::string(Transactions[i].Name) != name) continue;
        floor += times * Figures[i].Floor.Median();
        if (Bytes != nullptr) *Bytes += times * Figures[i].RequestBytes;
      }
    }
    return floor;
  }
  TPortLister Lister() const {
    return [name = DeviceName] { return std::vector<std::string>{name}; };
  }
};

// Each transaction, round by round so that drift of the machine hits all alike.
std::vector<TTransactionFigures> MeasureTransactions(const std::string& DevicePath,
                                                     const std::vector<TTransaction>& Transactions,
                                                     int Runs) {
  std::vector<TTransactionFigures> figures(Transactions.size());
  TComPort port;
  if (!port.Open(kBaudRate, DevicePath)) {
    std::fprintf(stderr, "qev-bench: cannot open %s\n", DevicePath.c_str());
  }
  TTimedPort link(port);
  TWakeup stop;
  TExchange exchange(link, RealClock(), stop);
  for (int run = 0; run < Runs; ++run) {
    for (std::size_t i = 0; i < Transactions.size(); ++i) {
      const TTransaction& t = Transactions[i];
      TSteady::time_point acceptedAt;
      const bool accepted = exchange.Run(t.Shape, t.Build, [&](TReply Reply) {
        if (!t.Accept(Reply)) return false;
        acceptedAt = TSteady::now();
        return true;
      });
      TTransactionFigures& f = figures[i];
      if (!accepted) {
        ++f.Failures;
        continue;
      }
      f.RequestBytes = link.Written;
      f.ReplyBytes = link.LastRead;
      f.Elapsed.Values.push_back(Ms(acceptedAt - link.WrittenAt));
      f.Floor.Values.push_back((link.Written + link.LastRead) * kByteMs);
    }
  }
  return figures;
}

TRow TransactionRow(const TTransaction& Transaction, const TTransactionFigures& F) {
  TRow row;
  row.Figure = std::string("`") + Transaction.Name + "`, " + std::to_string(F.RequestBytes) +
               " + " + std::to_string(F.ReplyBytes) + " bytes, " +
               std::to_string(F.Elapsed.Values.size()) + " runs";
  row.Unit = "ms";
  row.Failed = F.Elapsed.Empty() || F.Failures > 0;
  row.Median = F.Elapsed.Median();
  row.Worst = F.Elapsed.Worst();
  row.Floor = F.Floor.Median();
  row.OldFloor = row.Floor + kIntervalMs;
  if (row.Failed) {
    row.Gap = std::to_string(F.Failures) + " runs got no accepted reply";
  } else {
    char gap[256];
    std::snprintf(gap, sizeof(gap),
                  "%s 1.2 x floor + 1 ms; a pseudo-terminal passes the request unpaced "
                  "(%.2f ms of the floor); beyond the reply's wire time the tool takes %.2f ms",
                  *row.Worst <= 1.2 * row.Floor + 1.0 ? "within" : "OVER", F.RequestBytes * kByteMs,
                  row.Median - F.ReplyBytes * kByteMs);
    row.Gap = gap;
  }
  return row;
}

// The connection chain: open, ping, identification and the ten reads, each time with a new
// controller.
TRow ChainRow(const TLinkBench& Bench, int Runs) {
  int chainRequestBytes = 0;
  const double chainFloor = Bench.Floor(kChainSteps, &chainRequestBytes);
  TSamples chain;
  int failures = 0;
  for (int run = 0; run < Runs; ++run) {
    TQEVControl control(Bench.Lister());
    const auto start = TSteady::now();
    control.Connect(Bench.DevicePath);
    if (!WaitForState(control, {stConnected, stConnectError}, std::chrono::seconds(60)) ||
        control.GetState() != stConnected) {
      ++failures;
      continue;
    }
    chain.Values.push_back(Ms(TSteady::now() - start));
  }
  TRow row;
  row.Figure = "Connection chain (open, ping, identification, ten reads), " +
               std::to_string(chain.Values.size()) + " runs";
  row.Unit = "ms";
  row.Failed = chain.Empty() || failures > 0;
  row.Median = chain.Median();
  row.Worst = chain.Worst();
  row.Floor = chainFloor;
  row.OldFloor = chainFloor + 12 * kIntervalMs + kPollMs;
  char gap[256];
  std::snprintf(gap, sizeof(gap),
                "%s 1.2 x floor; the %d request bytes cross the pseudo-terminal unpaced "
                "(%.1f ms of the floor); opening the port",
                chain.Empty() || *row.Worst > 1.2 * row.Floor ? "OVER" : "within",
                chainRequestBytes, chainRequestBytes * kByteMs);
  row.Gap = row.Failed ? std::to_string(failures) + " chains failed" : gap;
  return row;
}

// One search over Silent silent pseudo-terminals, the device on the last one or on none; true
// when it ended as it should.
bool Search(const std::string& DeviceName, int Silent, bool WithDevice, double& Elapsed) {
  std::vector<std::unique_ptr<sim::TDeviceSimulator>> silent;
  std::vector<std::string> names;
  sim::TFaults mute;
  mute.Silent = true;
  for (int i = 0; i < Silent; ++i) {
    silent.push_back(std::make_unique<sim::TDeviceSimulator>());
    silent.back()->SetFaults(mute);
    names.push_back(silent.back()->ListedName());
  }
  if (WithDevice) names.push_back(DeviceName);
  TQEVControl control([names] { return names; });
  const auto start = TSteady::now();
  control.StartSearch();
  const bool ended =
      WaitForState(control, {stConnected, stNotFound}, std::chrono::seconds(10 * (Silent + 2)));
  Elapsed = Ms(TSteady::now() - start);
  return ended && control.GetState() == (WithDevice ? stConnected : stNotFound);
}

// The ports are asked at once: finding the device costs one connection, whatever the silent
// ports before it.
TRow SearchFoundRow(const std::string& DeviceName, int SilentCount, int Runs, double ConnectionMs) {
  TSamples found;
  int failures = 0;
  for (int run = 0; run < Runs; ++run) {
    double elapsed = 0;
    if (Search(DeviceName, SilentCount, true, elapsed)) {
      found.Values.push_back(elapsed);
    } else {
      ++failures;
    }
  }
  TRow row;
  row.Figure = "Search, " + std::to_string(SilentCount) +
               " silent pseudo-terminals, then the device (floor: one connection as above)";
  row.Unit = "ms";
  row.Failed = found.Empty() || failures > 0;
  row.Median = found.Median();
  row.Worst = found.Worst();
  row.Floor = ConnectionMs;
  char gap[256];
  std::snprintf(gap, sizeof(gap),
                "%s 1.2 x one connection; the ports are asked at once, then the chain's "
                "reads on the port that named itself",
                found.Empty() || found.Median() > 1.2 * ConnectionMs ? "OVER" : "within");
  row.Gap = row.Failed ? std::to_string(failures) + " searches did not find the device" : gap;
  return row;
}

// Finding none costs one silent port.
TRow SearchNotFoundRow(const std::string& DeviceName, int SilentCount) {
  double elapsed = 0;
  TRow row;
  row.Figure = "Search, " + std::to_string(SilentCount) +
               " silent pseudo-terminals and no device (floor: one silent port)";
  row.Unit = "ms";
  row.Failed = !Search(DeviceName, SilentCount, false, elapsed);
  row.Median = elapsed;
  row.Floor = kSilentPingMs;
  char gap[256];
  std::snprintf(gap, sizeof(gap),
                "%s 1.1 x one silent port, a ping that waits out its time-outs, 5 x (740 + "
                "150) + 500 = %.0f ms",
                elapsed > 1.1 * kSilentPingMs ? "OVER" : "within", kSilentPingMs);
  row.Gap = row.Failed ? "the search did not end as not found" : gap;
  return row;
}

// A command posted from this thread until the worker starts on it; Connected turns false when
// the controller refused a request or did not finish one.
TRow HandOverRow(TQEVControl& Control, TStampClock& Clock, int Runs, bool& Connected) {
  TSamples handOver;
  std::mt19937 random(8);
  std::uniform_int_distribution<int> phase(0, 10'000);
  for (int run = 0; Connected && run < Runs; ++run) {
    // Let the previous command end, then post at a random point of the worker's idle wait.
    std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
    const int calls = Clock.NowCalls.load();
    const auto posted = TSteady::now();
    if (!Control.RequestTimeSync(Control.GetConnectionCount()).Taken()) {
      Connected = false;
      break;
    }
    const std::uint64_t ticket = Control.RequestsPosted();
    while (Clock.NowCalls.load() == calls) std::this_thread::yield();
    const TSteady::time_point taken{TSteady::duration(Clock.NowAt.load())};
    handOver.Values.push_back(Ms(taken - posted));
    if (!AwaitDone(Control, ticket)) Connected = false;
  }
  TRow row;
  row.Figure = "Posted command until the worker starts it, " +
               std::to_string(handOver.Values.size()) + " runs";
  row.Unit = "ms";
  row.Failed = handOver.Empty() || !Connected;
  row.Median = handOver.Median();
  row.Worst = handOver.Worst();
  row.Floor = kHandOverBoundMs;
  row.OldFloor = kPollMs;
  row.Gap = row.Failed ? "the controller did not connect or refused the request"
                       : std::string(*row.Worst <= kHandOverBoundMs ? "within" : "OVER") +
                             " the 1 ms bound (the floor here); the post wakes the worker's "
                             "wait, which takes a thread wake-up";
  return row;
}

// The share of each refresh second in which the worker is busy with the refresh, so that a
// request posted then waits.
TRow RefreshShareRow(TQEVControl& Control, const TLinkBench& Bench, int Runs, bool Connected) {
  TSamples busy;
  for (int run = 0; Connected && run < Runs; ++run) {
    const auto start = TSteady::now();
    if (!Control.RequestRefresh()) break;
    if (!AwaitDone(Control, Control.RequestsPosted())) break;
    busy.Values.push_back(Ms(TSteady::now() - start) / 10.0);  // ms per 1000 ms, in %
  }
  const double refreshFloor = Bench.Floor(kRefreshSteps);
  TRow share;
  share.Figure = "Mailbox busy with the refresh, share of each refresh second, " +
                 std::to_string(busy.Values.size()) + " refreshes";
  share.Unit = "%";
  share.Failed = busy.Empty();
  share.Median = busy.Median();
  share.Worst = busy.Worst();
  share.Floor = refreshFloor / 10.0;
  share.OldFloor = (refreshFloor + 2 * kIntervalMs) / 10.0;
  share.Gap = share.Failed ? "the refresh was refused"
                           : "the refresh's two exchanges (clock, status) at the line's pace";
  return share;
}

}  // namespace

std::vector<TRow> MeasureLink(const TLinkOptions& Options) {
  std::vector<TRow> rows;
  sim::TDeviceSimulator device;
  PaceReplies(device);

  TLinkBench bench{device.Path(), device.ListedName(), Transactions(), {}};
  bench.Figures = MeasureTransactions(bench.DevicePath, bench.Transactions, Options.Runs);
  for (std::size_t i = 0; i < bench.Transactions.size(); ++i) {
    rows.push_back(TransactionRow(bench.Transactions[i], bench.Figures[i]));
  }

  rows.push_back(ChainRow(bench, Options.ChainRuns));
  // The search's floor: one connection, as measured, or its floor when it failed.
  const double connectionMs = rows.back().Failed ? bench.Floor(kChainSteps) : rows.back().Median;
  for (const int silentCount : Options.SilentBeforeDevice) {
    rows.push_back(SearchFoundRow(bench.DeviceName, silentCount, Options.SearchRuns, connectionMs));
  }
  for (const int silentCount : Options.SilentWithoutDevice) {
    rows.push_back(SearchNotFoundRow(bench.DeviceName, silentCount));
  }

  TStampClock clock;
  TQEVControl control(bench.Lister(), &clock);
  control.Connect(bench.DevicePath);
  bool connected = WaitForState(control, {stConnected, stConnectError}, std::chrono::seconds(60)) &&
                   control.GetState() == stConnected;
  rows.push_back(HandOverRow(control, clock, Options.Runs, connected));
  rows.push_back(RefreshShareRow(control, bench, Options.Runs, connected));
  return rows;
}

}  // namespace qev::bench
