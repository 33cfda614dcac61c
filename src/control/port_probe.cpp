#include "control/port_probe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "control/exchange.h"
#include "protocol/frame.h"
#include "protocol/packets.h"

namespace qev {

// Waiting cannot make a file or a folder a serial port, nor the user's terminal or the console
// a port of the device's. A port that is busy or not yet open to the user (udev may still be
// setting its group) can become free for a connection; the search does not wait for one that
// another program holds, which it leaves alone, nor for one the user may not open.
bool LeftAlone(TOpenFailure Kind, TOpenMode Mode) {
  switch (Kind) {
    case TOpenFailure::NotASerialPort:
    case TOpenFailure::OwnTerminal:
    case TOpenFailure::Console:
      return true;
    case TOpenFailure::Busy:
    case TOpenFailure::NoPermission:
      return Mode != TOpenMode::Connect;
    default:
      return false;
  }
}

namespace {

// How often the search looks whether the worker is told to end while the probes run.
constexpr std::chrono::milliseconds kStopLookEvery{50};

// A probe's port as the exchange's byte stream, noting a failure of the line and whether the
// first read heard anything.
class TProbeLink final : public TByteLink {
 public:
  explicit TProbeLink(TComPort& Port) : FPort(Port) {}
  std::int32_t Write(const void* Buffer, std::int32_t Count) override {
    return Note(FPort.Write(Buffer, Count));
  }
  std::int32_t Read(void* Buffer, std::int32_t Count) override {
    return Heard(Note(FPort.Read(Buffer, Count)));
  }
  std::int32_t ReadFrame(void* Buffer, std::int32_t Count) override {
    return Heard(Note(FPort.ReadFrame(Buffer, Count, PKT_START, PKT_END)));
  }
  void DiscardInput() override { FPort.DiscardInput(); }
  bool Failed() const { return FFailed; }

  // Set once the first read has ended: whether it got any byte.
  std::atomic<bool> FirstReadEnded{false};
  std::atomic<bool> FirstReadHeard{false};

 private:
  std::int32_t Note(std::int32_t Result) {
    if (Result == kPortFailed) FFailed = true;
    return Result;
  }
  std::int32_t Heard(std::int32_t Result) {
    if (!FirstReadEnded.load()) {
      FirstReadHeard.store(Result > 0);
      FirstReadEnded.store(true);
    }
    return Result;
  }

  TComPort& FPort;
  bool FFailed = false;
};

// One target's probe: its own port (or the connection's), what it came to, and where it is.
struct TSlot {
  // Shared, when given, is the connection's port, already open.
  TSlot(TProbeTarget Of, TComPort* Shared)
      : Target(std::move(Of)), Port(Shared != nullptr ? Shared : &Own), Link(*Port) {}

  TProbeTarget Target;
  // What the search decided before the probes began (RefusalsBeforeOpen, for every port at once).
  TOpenError Refusal;
  TComPort Own;
  TComPort* Port;
  TProbeLink Link;
  TProbeOutcome Outcome;
  bool Done = false;         // under TRace::Lock
  bool Interrupted = false;  // under TRace::Lock: ended early, its port no longer usable
};

// What the probes and the search share.
struct TRace {
  std::mutex Lock;
  std::condition_variable Changed;
  bool AnyAnswered = false;
  TWakeup Stop;
};

// Tries the search's open as a connection tries it, giving up at once where waiting cannot
// help; the waits end early once the search ends. The first open follows at once the look at
// which programs hold the ports; a later one, half a second on, looks again.
bool OpenForProbe(TSlot& Slot, TExchange& Exchange, TRace& Race,
                  const std::function<bool()>& Ended) {
  TComPort& port = Slot.Own;
  for (std::int32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (Ended()) break;
    const TOpenMode mode = attempt == 0 ? TOpenMode::ProbeLookedAt : TOpenMode::Probe;
    if (port.Open(kPortBaudRate, Slot.Target.Path, mode)) return true;
    Slot.Outcome.Why = port.LastOpenError();
    if (LeftAlone(Slot.Outcome.Why.Kind, TOpenMode::Probe)) {
      Slot.Outcome.End = TProbeEnd::Refused;
      return false;
    }
    Exchange.WaitMs(kOpenWaitMs);
  }
  Exchange.WaitMs(kOpenWaitMs);
  Slot.Outcome.End = Race.Stop.Stopped() ? TProbeEnd::Overtaken : TProbeEnd::NotOpened;
  return false;
}

// Before the open: a port the search leaves alone is never touched.
bool ProbeAllowed(TSlot& Slot) {
  if (!LeftAlone(Slot.Refusal.Kind, TOpenMode::Probe)) return true;
  Slot.Outcome.Why = Slot.Refusal;
  Slot.Outcome.End = TProbeEnd::Refused;
  return false;
}

void Ask(TSlot& Slot, TExchange& Exchange, TRace& Race) {
  const bool pinged = Exchange.Run(
      kPingShape, [] { return PingRequest(); },
      [](TReply Reply) { return AcceptPingReply(Reply); });
  if (!pinged) {
    Slot.Outcome.End = Race.Stop.Stopped() ? TProbeEnd::Overtaken : TProbeEnd::Silent;
    return;
  }
  const bool named = Exchange.Run(
      kReadShape, [] { return GetDeviceIdRequest(); },
      [&Slot](TReply Reply) {
        std::array<std::uint8_t, 4> nameBytes{};
        if (!DecodeDeviceIdReply(Reply, nameBytes)) return false;
        Slot.Outcome.DeviceName = DeviceNameFromIdBytes(nameBytes);
        return true;
      });
  if (named) {
    Slot.Outcome.End = TProbeEnd::Answered;
  } else {
    Slot.Outcome.End = Race.Stop.Stopped() ? TProbeEnd::Overtaken : TProbeEnd::NoIdentity;
  }
}

// Once the search is over (a port answered, or the worker is told to end) nothing more goes out:
// the ping, which a stop alone does not hold back, ends as if the line had failed.
void ProbeOne(TSlot& Slot, TRace& Race, TClock& Clock, bool Open,
              const std::function<bool()>& Stopped) {
  const std::function<bool()> ended = [&Race, &Stopped] {
    return Race.Stop.Stopped() || Stopped();
  };
  TExchange exchange(Slot.Link, Clock, Race.Stop,
                     [&Slot, &ended] { return Slot.Link.Failed() || ended(); });
  if (Open || (ProbeAllowed(Slot) && OpenForProbe(Slot, exchange, Race, ended))) {
    Ask(Slot, exchange, Race);
  }
  // A port that did not answer is let go at once, its settings put back.
  if (Slot.Outcome.End != TProbeEnd::Answered && Slot.Port == &Slot.Own) Slot.Own.Close();
  std::lock_guard<std::mutex> lock(Race.Lock);
  Slot.Done = true;
  if (Slot.Outcome.End == TProbeEnd::Answered) Race.AnyAnswered = true;
  Race.Changed.notify_all();
}

bool Before(const TSlot& A, std::size_t IndexA, const TSlot& B, std::size_t IndexB) {
  return A.Target.Rank != B.Target.Rank ? A.Target.Rank < B.Target.Rank : IndexA < IndexB;
}

// The best answered slot, or -1; under the race's lock.
std::int32_t Best(const std::vector<std::unique_ptr<TSlot>>& Slots) {
  std::int32_t best = -1;
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    const TSlot& slot = *Slots[i];
    if (!slot.Done || slot.Interrupted || slot.Outcome.End != TProbeEnd::Answered) continue;
    if (best < 0 ||
        Before(slot, i, *Slots[static_cast<std::size_t>(best)], static_cast<std::size_t>(best))) {
      best = static_cast<std::int32_t>(i);
    }
  }
  return best;
}

// Whether the answer of the best slot so far must wait for a port of a better rank: one whose
// probe runs and that either has not finished its first read or heard something in it. A
// silent port of a better rank holds the decision up for one read at most; among ports of one
// rank the first to name itself wins, so that silent ports never hold up a device's answer.
bool AheadStillAnswering(const std::vector<std::unique_ptr<TSlot>>& Slots, std::int32_t Best) {
  const std::int32_t rank = Slots[static_cast<std::size_t>(Best)]->Target.Rank;
  for (const std::unique_ptr<TSlot>& slot : Slots) {
    if (slot->Done || slot->Target.Rank >= rank) continue;
    if (!slot->Link.FirstReadEnded.load() || slot->Link.FirstReadHeard.load()) return true;
  }
  return false;
}

// Until a winner is certain, every probe has ended or the worker is told to end; then ends every
// probe still running. The connection's port is never interrupted: its probe may go on.
std::int32_t AwaitWinner(const std::vector<std::unique_ptr<TSlot>>& Slots, TRace& Race,
                         const std::function<bool()>& Stopped) {
  std::unique_lock<std::mutex> lock(Race.Lock);
  std::int32_t winner = -1;
  for (;;) {
    const bool allDone = std::all_of(Slots.begin(), Slots.end(),
                                     [](const std::unique_ptr<TSlot>& S) { return S->Done; });
    winner = Best(Slots);
    if (allDone || Stopped() || (winner >= 0 && !AheadStillAnswering(Slots, winner))) break;
    Race.Changed.wait_for(lock, kStopLookEvery);
  }
  if (Stopped()) winner = -1;
  Race.Stop.Stop();
  for (const std::unique_ptr<TSlot>& slot : Slots) {
    if (slot->Done || slot->Port != &slot->Own) continue;
    slot->Interrupted = true;
    slot->Own.Interrupt();
  }
  return winner;
}

}  // namespace

TParallelProbe::TParallelProbe(TClock& Clock, std::function<bool()> Stopped)
    : FClock(Clock), FStopped(std::move(Stopped)) {}

std::int32_t TParallelProbe::Run(const std::vector<TProbeTarget>& Targets, TComPort& Into,
                                 std::vector<TProbeOutcome>& Outcomes, bool FirstOpen) {
  TRace race;
  std::vector<std::unique_ptr<TSlot>> slots;
  // Every port but the connection's, which is already open, is looked at before any probe.
  std::vector<std::string> paths;
  for (const TProbeTarget& target : Targets) {
    const bool connection = FirstOpen && slots.empty();
    slots.push_back(std::make_unique<TSlot>(target, connection ? &Into : nullptr));
    if (!connection) paths.push_back(target.Path);
  }
  const std::vector<TOpenError> refusals = RefusalsBeforeOpen(paths, TOpenMode::Probe);
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    slots[i + slots.size() - refusals.size()]->Refusal = refusals[i];
  }
  std::vector<std::thread> threads;
  threads.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    try {
      threads.emplace_back(ProbeOne, std::ref(*slots[i]), std::ref(race), std::ref(FClock),
                           FirstOpen && i == 0, std::cref(FStopped));
    } catch (const std::system_error& error) {
      // The system has no thread to spare: that port is not asked.
      std::lock_guard<std::mutex> lock(race.Lock);
      slots[i]->Outcome.End = TProbeEnd::NotOpened;
      slots[i]->Outcome.Why.Kind = TOpenFailure::Other;
      slots[i]->Outcome.Why.Port = slots[i]->Target.Path;
      slots[i]->Outcome.Why.SystemError = error.code().value();
      slots[i]->Done = true;
    }
  }
  const std::int32_t winner = AwaitWinner(slots, race, FStopped);
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  Outcomes.clear();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    TSlot& slot = *slots[i];
    Outcomes.push_back(slot.Outcome);
    if (static_cast<std::int32_t>(i) == winner) continue;
    if (slot.Outcome.End == TProbeEnd::Answered) Outcomes.back().End = TProbeEnd::Overtaken;
    if (slot.Port == &slot.Own) {
      slot.Own.Close();
    } else {
      Into.Close();
    }
  }
  if (winner >= 0 && slots[static_cast<std::size_t>(winner)]->Port != &Into) {
    Into.TakeOver(slots[static_cast<std::size_t>(winner)]->Own);
  }
  return winner;
}

}  // namespace qev
