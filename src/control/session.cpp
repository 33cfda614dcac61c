#include "control/session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "link/port_name.h"
#include "protocol/frame.h"

namespace qev {

namespace {

// Refreshing this long without any answer means the device is gone.
constexpr std::uint32_t kSilenceLimitMs = 10'000;
// How often a lost device is looked for on its port.
constexpr std::uint32_t kRetryEveryMs = 1000;
// How far the clock read back after a sync may be from the PC's time at the read and still hold
// it: the device counts whole seconds, and its reply takes a moment.
constexpr std::int64_t kClockSyncToleranceS = 3;

// The set-clock request for a local date and time; the milliseconds are dropped and the day of
// the week is that of the date.
TDeviceTime SplitTime(const TCalendarTime& Time) {
  namespace chr = std::chrono;
  const chr::year_month_day date{chr::year(Time.Year),
                                 chr::month(static_cast<unsigned>(Time.Month)),
                                 chr::day(static_cast<unsigned>(Time.Day))};
  TDeviceTime d;
  d.Second = static_cast<std::uint8_t>(Time.Second);
  d.Minute = static_cast<std::uint8_t>(Time.Minute);
  d.Hour = static_cast<std::uint8_t>(Time.Hour);
  d.Day = static_cast<std::uint8_t>(Time.Day);
  d.Month = static_cast<std::uint8_t>(Time.Month);
  d.Year = static_cast<std::uint8_t>(Time.Year - 2000);
  d.DayOfWeek = static_cast<std::uint8_t>(chr::weekday(chr::sys_days(date)).c_encoding());
  d.Flag3 = 0;
  return d;
}

// Seconds from 1 January 2000 of a clock's date and time (the year counted from 2000), or none
// for a reading that no calendar has.
std::optional<std::int64_t> SecondsOf(const TDeviceTime& Time) {
  namespace chr = std::chrono;
  const chr::year_month_day date{chr::year(2000 + Time.Year), chr::month(Time.Month),
                                 chr::day(Time.Day)};
  if (!date.ok() || ImpossibleClock(Time)) return std::nullopt;
  const std::int64_t days = chr::sys_days(date).time_since_epoch().count();
  return days * 86'400 + Time.Hour * 3600 + Time.Minute * 60 + Time.Second;
}

}  // namespace

std::int32_t TDeviceSession::TPortLink::Write(const void* Buffer, std::int32_t Count) {
  return Note(FPort.Write(Buffer, Count));
}

std::int32_t TDeviceSession::TPortLink::Read(void* Buffer, std::int32_t Count) {
  return Note(FPort.Read(Buffer, Count));
}

std::int32_t TDeviceSession::TPortLink::ReadFrame(void* Buffer, std::int32_t Count) {
  return Note(FPort.ReadFrame(Buffer, Count, PKT_START, PKT_END));
}

std::int32_t TDeviceSession::TPortLink::Note(std::int32_t Result) {
  if (Result == kPortFailed) FFailed = true;
  return Result;
}

TDeviceSession::TDeviceSession(TDeviceCache& Cache, TPortLister Lister, TClock& Clock,
                               TPortDescriber Describer, TWakeup& Stop,
                               std::function<bool()> Stopped, std::function<bool()> RequestWaits,
                               std::function<void()> StateChanged)
    : FCache(Cache),
      FLister(std::move(Lister)),
      FClock(Clock),
      FDescriber(std::move(Describer)),
      FStopped(std::move(Stopped)),
      FRequestWaits(std::move(RequestWaits)),
      FStateChanged(std::move(StateChanged)),
      FExchange(FLink, FClock, Stop, [this] { return DeviceGone(); }) {}

// The state changes under the cache's lock, so that a snapshot reads it with the port and the
// failure that go with it.
void TDeviceSession::SetState(TConnectionState State) {
  {
    const auto cache = FCache.Access();
    FState.store(State);
  }
  FStateChanged();
}

// ---- Requests ----

void TDeviceSession::RunConnect(const std::string& PortName) {
  {
    const auto cache = FCache.Access();
    cache->PortName = PortName;
    FState.store(stConnecting);
  }
  FStateChanged();
  if (ConnectionChain(PortName)) {
    Connected();
  } else {
    SetState(stConnectError);
  }
}

// The probes run at once; the log and the error shown are written once they have ended, in
// the list's order. The first port to be asked is named before the state tells of the search,
// so that the search's text never shows an empty or earlier port; with no port to try, the
// port name stays.
void TDeviceSession::RunSearch(const std::string& First) {
  const std::vector<std::string> paths = PortPaths(FLister());
  const bool connected = FState.load() == stConnected && FPort.IsOpen();
  const std::string current = CurrentPortName();
  // A link counts as the port it leads to now.
  const std::string wanted = connected || First.empty() ? current : First;
  const std::string listed = wanted.empty() ? wanted : ListedName(wanted);
  const std::string preferred =
      wanted.empty() ? wanted : ListedPortPath(listed.empty() ? wanted : listed);
  std::vector<TProbeTarget> targets = SearchTargets(paths, preferred);
  const bool keep = connected;
  if (keep) {
    // The connection is asked over its own open port, first, whether or not the list holds it.
    std::erase_if(targets, [&preferred](const TProbeTarget& T) { return T.Path == preferred; });
    targets.insert(targets.begin(), TProbeTarget{preferred, 0});
  }
  {
    const auto cache = FCache.Access();
    cache->SearchLog.clear();
    if (!targets.empty()) cache->PortName = targets.front().Path;
    FState.store(stSearching);
  }
  FStateChanged();
  if (!keep) FPort.Close();
  std::vector<TProbeOutcome> outcomes;
  TParallelProbe probe(FClock, [this] { return Stopping(); });
  const std::int32_t winner = probe.Run(targets, FPort, outcomes, keep);
  NoteSearch(paths, targets, outcomes);
  if (winner < 0) {
    {
      const auto cache = FCache.Access();
      if (!paths.empty()) cache->PortName = paths.back();
      FState.store(stNotFound);
    }
    FStateChanged();
    return;
  }
  const auto& found = targets[static_cast<std::size_t>(winner)];
  if (keep && winner == 0) {
    {
      const auto cache = FCache.Access();
      cache->PortName = current;
      cache->OpenError = TOpenError{};
      FState.store(stConnected);
    }
    FStateChanged();
    return;
  }
  if (FinishSearchChain(found.Path, outcomes[static_cast<std::size_t>(winner)].DeviceName)) {
    Connected();
  } else {
    FPort.Close();
    SetState(stNotFound);
  }
}

std::vector<TProbeTarget> TDeviceSession::SearchTargets(const std::vector<std::string>& Paths,
                                                        const std::string& Preferred) {
  const std::vector<std::string>& skipped = SearchSkippedPorts();
  std::vector<TProbeTarget> targets;
  for (const std::string& path : Paths) {
    if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) continue;
    std::int32_t rank = 2;
    if (path == Preferred) {
      rank = 0;
    } else if (FDescriber && FDescriber(path).HasUsbIds) {
      rank = 1;
    } else if (IsLegacyUart(path)) {
      rank = 3;
    }
    targets.push_back({path, rank});
  }
  std::stable_sort(targets.begin(), targets.end(),
                   [](const TProbeTarget& A, const TProbeTarget& B) { return A.Rank < B.Rank; });
  return targets;
}

void TDeviceSession::NoteSearch(const std::vector<std::string>& Paths,
                                const std::vector<TProbeTarget>& Targets,
                                const std::vector<TProbeOutcome>& Outcomes) {
  std::vector<TSearchEntry> log;
  TOpenError shown;
  const auto entryOf = [&](const std::string& Path) {
    for (std::size_t i = 0; i < Targets.size(); ++i) {
      if (Targets[i].Path != Path) continue;
      const TProbeOutcome& outcome = Outcomes[i];
      if (outcome.Why.Kind != TOpenFailure::None) shown = outcome.Why;
      const TSearchStep step =
          outcome.End == TProbeEnd::Refused ? TSearchStep::Refused : TSearchStep::Probed;
      return TSearchEntry{Path, step, outcome.Why, outcome.End};
    }
    return TSearchEntry{Path, TSearchStep::Legacy, {}, TProbeEnd::Silent};
  };
  // The connection, when it is not listed, comes first.
  if (!Targets.empty() &&
      std::find(Paths.begin(), Paths.end(), Targets.front().Path) == Paths.end()) {
    log.push_back(entryOf(Targets.front().Path));
  }
  for (const std::string& path : Paths) log.push_back(entryOf(path));
  const auto cache = FCache.Access();
  cache->SearchLog = std::move(log);
  cache->OpenError = shown;
}

bool TDeviceSession::FinishSearchChain(const std::string& Path, const std::string& Name) {
  FLink.ClearFailure();
  BeginStage();
  {
    const auto cache = FCache.Access();
    cache->Stage.Name = Name;
    cache->PortName = Path;
    cache->OpenError = TOpenError{};
  }
  const bool read = ReadAll();
  if (!read) EndStage(false);
  return read;
}

// A port that left the machine's list is gone without a word on the line. Otherwise the
// refresh's reads count towards the device's silence, as every device command's do, unless
// one of them is answered.
void TDeviceSession::RunRefresh() {
  bool listed = false;
  {
    // Asked every second: no port may be opened for it.
    const TPresenceOnlyListing presenceOnly;
    listed = !ListedName(CurrentPortName()).empty();
  }
  if (!listed) {
    LoseConnection();
    return;
  }
  ReadCurrentTime();
  ReadDeviceStatus();
  ReadUnconfirmed();
}

TWriteEnd TDeviceSession::EndOf(bool Acknowledged, bool Sent, bool ReadBack) {
  TWriteEnd end{Acknowledged, Sent, ReadBack, false};
  end.Gone = !Acknowledged && DeviceGone();
  return end;
}

// Judged by the clock read back: the device holds the PC's time, or it did not take it, whatever
// its acknowledgement said.
void TDeviceSession::SyncTime(TEditId Id) {
  FWorkingOn = Id;
  const bool answered = WriteCurrentTime();
  FWorkingOn = kNoEdit;
  const bool sent = FAttempts > 0;
  TWriteEnd end = EndOf(answered, sent, false);
  if (sent) {
    const auto holds = [this] { return ClockHoldsPcTime(); };
    end.ReadBack = ReadBack([this] { return ReadCurrentTime(); }, holds);
    end.ReadBackHolds = end.ReadBack && holds();
  }
  const auto cache = FCache.Access();
  cache->Ledger.SettleRequest(Id, end);
}

bool TDeviceSession::ClockHoldsPcTime() {
  const auto cache = FCache.Access();
  const TDeviceValues& values = cache->Target();
  if (!values.ClockRead) return false;
  const std::optional<std::int64_t> device = SecondsOf(values.Clock);
  const std::optional<std::int64_t> pc = SecondsOf(SplitTime(values.ClockPcTime));
  return device && pc && std::llabs(*device - *pc) <= kClockSyncToleranceS;
}

bool TDeviceSession::ReadBack(const std::function<bool()>& Read,
                              const std::function<bool()>& Holds) {
  if (!Read()) return false;
  if (!Holds()) Read();
  return true;
}

bool TDeviceSession::ReadBackDay(const TDayEdit& Edit) {
  const std::uint8_t day = Edit.Record.DayOfWeek;
  return ReadBack([this, day] { return ReadOnOffTime(day); },
                  [this, &Edit, day] {
                    const auto cache = FCache.Access();
                    return cache->Target().Times[day].Times() == Edit.Record.Times();
                  });
}

bool TDeviceSession::ReadBackCec(const TCecEdit& Edit) {
  return ReadBack([this] { return ReadCecParams(); },
                  [this, &Edit] {
                    const auto cache = FCache.Access();
                    return cache->Target().Cec == Edit.Record;
                  });
}

void TDeviceSession::TvPower(TEditId Id, bool On) {
  FWorkingOn = Id;
  const bool answered = WriteTvPower(On ? 1 : 0);
  FWorkingOn = kNoEdit;
  const TWriteEnd end = EndOf(answered, FAttempts > 0, false);
  const auto cache = FCache.Access();
  cache->Ledger.SettleRequest(Id, end);
}

void TDeviceSession::ReadTvState(TEditId Id) {
  FWorkingOn = Id;
  const bool answered = ReadTvPowerState();
  FWorkingOn = kNoEdit;
  const TWriteEnd end = EndOf(answered, FAttempts > 0, false);
  const auto cache = FCache.Access();
  cache->Ledger.SettleRequest(Id, end);
}

// The acknowledged writes first, then their read-backs, as the device's week write does; an
// acknowledged day is settled by its read-back, or by the acknowledgement alone when the device
// went away before it. A write the device did not acknowledge is read back at once: the read
// tells whether the device holds it, and whether the device still answers at all, before the
// silence of further writes adds up.
void TDeviceSession::WriteDays(const std::vector<TDayEdit>& Edits) {
  const auto settle = [this](const TDayEdit& Edit, const TWriteEnd& End) {
    const auto cache = FCache.Access();
    cache->Ledger.SettleDay(Edit, End, cache->Shown.Times);
  };
  std::vector<const TDayEdit*> acknowledged;
  for (const TDayEdit& edit : Edits) {
    FWorkingOn = edit.Id;
    const bool taken = WriteOnOffTime(edit.Record);
    FWorkingOn = kNoEdit;
    const bool sent = FAttempts > 0;
    if (taken) {
      acknowledged.push_back(&edit);
    } else {
      const bool readBack = sent && ReadBackDay(edit);
      settle(edit, EndOf(false, sent, readBack));
    }
    // The days after a device that went silent are dropped with the connection.
    if (DeviceGone()) break;
  }
  for (const TDayEdit* edit : acknowledged) {
    const bool readBack = !DeviceGone() && ReadBackDay(*edit);
    settle(*edit, EndOf(true, true, readBack));
  }
}

void TDeviceSession::WriteCec(const TCecEdit& Edit) {
  FWorkingOn = Edit.Id;
  const bool acknowledged = WriteCecParams(Edit.Record);
  FWorkingOn = kNoEdit;
  const bool sent = FAttempts > 0;
  const bool readBack = sent && ReadBackCec(Edit);
  const TWriteEnd end = EndOf(acknowledged, sent, readBack);
  const auto cache = FCache.Access();
  cache->Ledger.SettleCec(Edit, end, cache->Shown.Cec);
}

// The settings whose value is unknown, read again; each read that is answered confirms one.
void TDeviceSession::ReadUnconfirmed() {
  TUnconfirmed unconfirmed;
  {
    const auto cache = FCache.Access();
    unconfirmed = cache->Ledger.Unconfirmed();
  }
  for (std::uint8_t d = 0; d < 7; ++d) {
    if (unconfirmed.Days[d]) ReadOnOffTime(d);
  }
  if (unconfirmed.Cec) ReadCecParams();
}

// ---- Transactions ----

void TDeviceSession::WaitMs(std::uint32_t Ms) { FExchange.WaitMs(Ms); }

bool TDeviceSession::Exchange(const TExchangeShape& Shape, const TExchange::TBuild& Build,
                              const TExchange::TJudge& Judge) {
  FAttempts = 0;
  const bool accepted = FExchange.Run(
      Shape,
      [this, &Build] {
        if (++FAttempts > 1 && FWorkingOn != kNoEdit) FRetried.store(FWorkingOn);
        return Build();
      },
      Judge);
  FRetried.store(kNoEdit);
  return accepted;
}

bool TDeviceSession::Ping() {
  return Exchange(
      kPingShape, [] { return PingRequest(); },
      [](TReply Reply) { return AcceptPingReply(Reply); });
}

bool TDeviceSession::ReadDeviceId() {
  return Exchange(
      kReadShape, [] { return GetDeviceIdRequest(); },
      [this](TReply Reply) {
        std::array<std::uint8_t, 4> nameBytes{};
        if (!DecodeDeviceIdReply(Reply, nameBytes)) return false;
        std::string name = DeviceNameFromIdBytes(nameBytes);
        const auto cache = FCache.Access();
        cache->Target().Name = std::move(name);
        return true;
      });
}

bool TDeviceSession::ReadDeviceStatus() {
  return Exchange(
      kReadShape, [] { return GetDeviceStatusRequest(); },
      [this](TReply Reply) {
        const auto cache = FCache.Access();
        return DecodeDeviceStatusReply(Reply, cache->Target().Status);
      });
}

bool TDeviceSession::ReadCecParams() {
  return Exchange(
      kReadShape, [] { return GetCecParamsRequest(); },
      [this](TReply Reply) {
        const auto cache = FCache.Access();
        if (!DecodeCecParamsReply(Reply, cache->Target().Cec)) return false;
        if (!cache->Staging) cache->Ledger.ConfirmCec();
        return true;
      });
}

bool TDeviceSession::ReadOnOffTime(std::uint8_t Day) {
  return Exchange(
      kReadShape, [Day] { return GetOnOffTimeRequest(Day); },
      [this, Day](TReply Reply) {
        const auto cache = FCache.Access();
        if (!DecodeOnOffTimeReply(Reply, cache->Target().Times[Day])) return false;
        if (!cache->Staging) cache->Ledger.ConfirmDay(Day);
        return true;
      });
}

bool TDeviceSession::ReadCurrentTime() {
  return Exchange(
      kReadShape, [] { return GetCurrentTimeRequest(); },
      [this](TReply Reply) {
        const TCalendarTime pc = FClock.Now();
        const std::uint32_t tick = FClock.GetTickCount();
        const auto cache = FCache.Access();
        TDeviceValues& values = cache->Target();
        if (!DecodeCurrentTimeReply(Reply, values.Clock)) return false;
        values.ClockRead = true;
        values.ClockPcTime = pc;
        values.ClockTick = tick;
        values.ClockConnection = FConnectionCount.load();
        return true;
      });
}

// Each attempt carries the PC's time as it goes out: a retry of an earlier time would set the
// device behind by the attempts before it.
bool TDeviceSession::WriteCurrentTime() {
  return Exchange(
      kSetClockShape, [this] { return SetCurrentTimeRequest(SplitTime(FClock.Now())); },
      [](TReply Reply) { return AcceptSetCurrentTimeReply(Reply); });
}

bool TDeviceSession::WriteCecParams(const TCecParams& Params) {
  return Exchange(
      kWriteShape, [&Params] { return SetCecParamsRequest(Params); },
      [](TReply Reply) { return AcceptSetCecParamsReply(Reply); });
}

// Each record is taken once, so that every attempt sends the same values and the outcome can
// be matched with the edit that was sent.
bool TDeviceSession::WriteOnOffTime(const TScheduleDay& Record) {
  const std::uint8_t day = Record.DayOfWeek;
  return Exchange(
      kWriteShape, [&Record] { return SetOnOffTimeRequest(Record); },
      [day](TReply Reply) { return AcceptSetOnOffTimeReply(Reply, day); });
}

bool TDeviceSession::WriteTvPower(std::uint8_t PowerOn) {
  return Exchange(
      kWriteShape, [PowerOn] { return SetTvPowerRequest(PowerOn); },
      [](TReply Reply) { return AcceptSetTvPowerReply(Reply); });
}

bool TDeviceSession::ReadTvPowerState() {
  return Exchange(
      kTvStateShape, [] { return GetTvPowerStateRequest(); },
      [this](TReply Reply) {
        std::uint8_t state = 0;
        if (!DecodeTvPowerStateReply(Reply, state)) return false;
        const auto cache = FCache.Access();
        cache->TvPowerState = state;
        return true;
      });
}

// ---- Connection ----

bool TDeviceSession::PortExists(const std::string& PortName) {
  return PortListed(PortName, FLister);
}

// A link the list does not hold is followed now: where it leads may have changed since the
// last open.
std::string TDeviceSession::ListedName(const std::string& PortName) {
  if (PortExists(PortName)) return PortName;
  std::string target = FollowLink(PortName);
  if (!target.empty() && target != PortName && PortExists(target)) return target;
  return {};
}

std::string TDeviceSession::CurrentPortName() {
  const auto cache = FCache.Access();
  return cache->PortName;
}

void TDeviceSession::NoteOpenError(const TOpenError& Error) {
  const auto cache = FCache.Access();
  cache->OpenError = Error;
}

bool TDeviceSession::OpenPort(const std::string& PortName) {
  TOpenError error;
  error.Kind = TOpenFailure::NotFound;
  error.Port = PortName;
  if (const std::string listed = ListedName(PortName); !listed.empty()) {
    const std::string path = ListedPortPath(listed);
    // The port of the connection before is let go first: it is no other program's.
    FPort.Close();
    for (std::int32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (Stopping()) break;
      FPort.Close();
      if (FPort.Open(kPortBaudRate, path, TOpenMode::Connect)) {
        FLink.ClearFailure();
        NoteOpenError(TOpenError{});
        return true;
      }
      error = FPort.LastOpenError();
      // Shown at once, so that a caller that gives up waiting still learns why.
      NoteOpenError(error);
      if (LeftAlone(error.Kind, TOpenMode::Connect)) return false;
      WaitMs(kOpenWaitMs);
    }
  }
  NoteOpenError(error);
  WaitMs(kOpenWaitMs);
  return false;
}

bool TDeviceSession::ReadAll() {
  if (!ReadDeviceStatus() || !ReadCecParams() || !ReadCurrentTime()) return false;
  for (std::uint8_t d = 0; d < 7; ++d) {
    if (!ReadOnOffTime(d)) return false;
  }
  return true;
}

// The chain reads into the stage; Connected shows it, a failure throws it away.
bool TDeviceSession::ConnectionChain(const std::string& PortName, const std::string* Expected) {
  BeginStage();
  const bool made = OpenPort(PortName) && Ping() && ReadDeviceId() &&
                    (Expected == nullptr ||
                     [&] {
                       const auto cache = FCache.Access();
                       return cache->Stage.Name == *Expected;
                     }()) &&
                    ReadAll();
  if (!made) EndStage(false);
  return made;
}

void TDeviceSession::BeginStage() {
  const auto cache = FCache.Access();
  cache->Stage = cache->Shown;
  cache->Stage.ClockRead = false;
  cache->Staging = true;
}

void TDeviceSession::EndStage(bool Commit) {
  const auto cache = FCache.Access();
  if (Commit && cache->Staging) cache->Shown = cache->Stage;
  cache->Staging = false;
}

// A port whose USB identity (vendor, product, serial number) the system told at the connection
// must show the same one now; where the system knows none, the identification decides alone.
bool TDeviceSession::SameUsbDevice(const std::string& PortName) {
  const TPortInfo& was = FConnectedPort;
  if (!was.HasUsbIds && was.SerialNumber.empty()) return true;
  const TPortInfo now = FDescriber ? FDescriber(ListedPortPath(PortName)) : TPortInfo{};
  return now.HasUsbIds == was.HasUsbIds && now.VendorId == was.VendorId &&
         now.ProductId == was.ProductId && now.SerialNumber == was.SerialNumber;
}

// The television's state and the unknown settings were the previous connection's; the chain
// has just read every setting. What the chain read becomes what is shown, its clock as read on
// the new connection. The count goes up before the state tells of the connection (see
// TMailbox::AdmitDeviceRequest, which the window's requests pass).
void TDeviceSession::Connected() {
  FSilentMs = 0;
  const std::string port = CurrentPortName();
  const std::string listed = ListedName(port);
  FConnectedPort = FDescriber && !listed.empty() ? FDescriber(ListedPortPath(listed)) : TPortInfo{};
  {
    const auto cache = FCache.Access();
    cache->TvPowerState = kTvStateNotAsked;
    cache->Ledger.ForgetUnconfirmed();
    if (cache->Staging) {
      cache->Shown = cache->Stage;
      cache->Shown.ClockConnection = FConnectionCount.load() + 1;
    }
    cache->Ledger.SeeLostEditsOn(cache->Shown.Times, cache->Shown.Cec);
    cache->Staging = false;
    ++FConnectionCount;
    FState.store(stConnected);
  }
  FStateChanged();
}

// ---- Losing the device and finding it again ----

void TDeviceSession::BeginDeviceWork() {
  FActive = true;
  FActiveStart = FClock.GetTickCount();
  FActiveAccepted = FExchange.Accepted();
  FActiveWaited = FExchange.LateReplyWaitMs();
}

void TDeviceSession::EndDeviceWork() {
  FSilentMs = SilentMs();
  FActive = false;
  if (DeviceGone()) LoseConnection();
}

// An accepted reply ends the silence: it counts again from then on. The exchange's wait for
// out-of-date replies to pass is the tool's, not the device's silence.
std::uint32_t TDeviceSession::SilentMs() {
  if (!FActive) return FSilentMs;
  const std::uint32_t now = FClock.GetTickCount();
  if (FExchange.Accepted() != FActiveAccepted) {
    FActiveAccepted = FExchange.Accepted();
    FActiveStart = now;
    FActiveWaited = FExchange.LateReplyWaitMs();
    FSilentMs = 0;
  }
  const auto elapsed = static_cast<std::uint32_t>(now - FActiveStart);
  const auto waited = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(FExchange.LateReplyWaitMs() - FActiveWaited, elapsed));
  return FSilentMs + (elapsed - waited);
}

bool TDeviceSession::DeviceGone() {
  return FLink.Failed() || SilenceOverLimit() || RetryGivesWay();
}

// Silence over the limit ends the exchange in progress, but the device counts as gone only
// once the first attempt of a later exchange (another request) has met silence too: a device
// that does not take one write still answers the next request, and is there.
bool TDeviceSession::SilenceOverLimit() {
  if (SilentMs() < kSilenceLimitMs) {
    FRunAtLimit.reset();
    return false;
  }
  const std::uint64_t runs = FExchange.Runs();
  if (!FRunAtLimit) FRunAtLimit = runs;
  const bool running = FExchange.Attempt() >= 0;
  if (runs == *FRunAtLimit) return running;
  return !(running && runs == *FRunAtLimit + 1 && FExchange.Attempt() == 0);
}

bool TDeviceSession::Stopping() { return FStopped() || RetryGivesWay(); }

// The user's connect or search comes before the retry on the lost port.
bool TDeviceSession::RetryGivesWay() const { return FRetrying && FRequestWaits(); }

// The state comes first: from then on the window's setters are refused, so no edit can be
// taken after the ones dropped here.
void TDeviceSession::LoseConnection() {
  SetState(stConnectionLost);
  FLostPortName = CurrentPortName();
  {
    const auto cache = FCache.Access();
    FLostName = cache->Shown.Name;
  }
  FPort.Close();
  DropUnsentEdits();
  FSilentMs = 0;
  FLastRetryTick = FClock.GetTickCount();
}

// Every edit and request not yet settled ends as dropped; the worker holds none of them here.
void TDeviceSession::DropUnsentEdits() {
  const auto cache = FCache.Access();
  cache->Ledger.DropPending(FConnectionCount.load());
}

// Once a second: the same port, if the machine lists it again, through the whole connection
// chain, as on a first connection, with the states of a connect. Other ports are never tried;
// a connect or search that the user posts meanwhile ends the attempt and runs instead. Gives
// how long the worker may wait before the next retry is due: none after a retry, which was work.
std::uint32_t TDeviceSession::RetryLostPort() {
  const auto since = static_cast<std::uint32_t>(FClock.GetTickCount() - FLastRetryTick);
  if (since < kRetryEveryMs) return kRetryEveryMs - since;
  // Only the device that was lost: a port that now shows another USB device is not opened, and
  // a device that names itself otherwise is not connected.
  // A link is followed anew: the port it leads to now is the one asked and opened.
  const std::string listed = ListedName(FLostPortName);
  if (!listed.empty() && SameUsbDevice(listed)) {
    FRetrying = true;
    SetState(stConnecting);
    // Found just as the user asked for another connection: that one comes first.
    if (ConnectionChain(listed, &FLostName) && !RetryGivesWay()) {
      {
        const auto cache = FCache.Access();
        cache->PortName = FLostPortName;
      }
      Connected();
    } else {
      EndStage(false);
      FPort.Close();
      SetState(stConnectionLost);
    }
    FRetrying = false;
  }
  FLastRetryTick = FClock.GetTickCount();
  return 0;
}

}  // namespace qev
