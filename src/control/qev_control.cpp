#include "control/qev_control.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "protocol/frame.h"

namespace qev {

namespace {

constexpr std::int32_t kBaudRate = 38400;
constexpr std::int32_t kOpenAttempts = 5;
constexpr std::uint32_t kOpenWaitMs = 500;
// The longest the idle worker waits before it looks at its state again; a posted request or
// the stop wakes it at once.
constexpr std::uint32_t kIdleWaitMs = 1000;
// Refreshing this long without any answer means the device is gone.
constexpr std::uint32_t kSilenceLimitMs = 10'000;
// How often a lost device is looked for on its port.
constexpr std::uint32_t kRetryEveryMs = 1000;

bool IsDeviceCommand(TControlCommand Command) {
  return Command >= ctlRefresh && Command <= ctlTvPowerState;
}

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

// The path that is opened for a listed name: the prefix followed by the listed entry that the
// name was matched with. A port path stays as it is, and so does an absolute path (a port that
// the caller lists by its full path, such as a pseudo-terminal's); a bare name gets the prefix,
// so that it never opens a file of the same name in the current directory.
std::string ListedPortPath(const std::string& PortName) {
#ifndef _WIN32
  if (!PortName.empty() && PortName.front() == '/' && PortName.rfind(PortPathPrefix, 0) != 0) {
    return PortName;
  }
#endif
  if (PortName.find(PortPathPrefix) != std::string::npos) {
    return PortPathPrefix + PortName.substr(PortPathPrefix.size());
  }
#ifndef _WIN32
  // A path of the user's own outside /dev is opened as it is.
  if (!PortName.empty() && PortName.front() == '/') return PortName;
#endif
  return PortPathPrefix + PortName;
}

}  // namespace

std::int32_t TQEVControl::TPortLink::Write(const void* Buffer, std::int32_t Count) {
  return Note(FPort.Write(Buffer, Count));
}

std::int32_t TQEVControl::TPortLink::Read(void* Buffer, std::int32_t Count) {
  return Note(FPort.Read(Buffer, Count));
}

std::int32_t TQEVControl::TPortLink::ReadFrame(void* Buffer, std::int32_t Count) {
  return Note(FPort.ReadFrame(Buffer, Count, PKT_START, PKT_END));
}

std::int32_t TQEVControl::TPortLink::Note(std::int32_t Result) {
  if (Result == kPortFailed) FFailed = true;
  return Result;
}

TQEVControl::TQEVControl(bool CreateSuspended, TPortLister Lister, TClock* Clock,
                         TPortDescriber Describer)
    : FLister(std::move(Lister)),
      FClock(Clock != nullptr ? *Clock : RealClock()),
      FDescriber(std::move(Describer)),
      FExchange(FLink, FClock, Wakeup(), [this] { return DeviceGone(); }) {
  // Last: the worker must see a fully built controller.
  if (!CreateSuspended) Start();
}

TQEVControl::~TQEVControl() {
  Terminate();
  Join();
  // Only the worker used the port; it has ended, so the port can go.
  FPort.Close();
}

// ---- Requests (window's thread) ----

bool TQEVControl::GuardA() const { return FCommand.load(std::memory_order_acquire) == ctlIdle; }

bool TQEVControl::MailboxFree() const { return GuardA(); }

bool TQEVControl::GuardB() const { return FState.load() == stConnected && GuardA(); }

// The command is in the slot before the count shows it, so that a pass that sees the count
// sees the command too (or its reset, when an earlier pass took it).
void TQEVControl::Post(TControlCommand Command) {
  FCommand.store(Command, std::memory_order_release);
  FPosted.fetch_add(1, std::memory_order_acq_rel);
  Wakeup().Raise();
}

std::uint64_t TQEVControl::RequestsPosted() const {
  return FPosted.load(std::memory_order_acquire);
}

std::uint64_t TQEVControl::RequestsDone() const { return FDone.load(std::memory_order_acquire); }

bool TQEVControl::StartSearch() {
  if (!GuardA()) return false;
  Post(ctlSearch);
  return true;
}

bool TQEVControl::Connect(const std::string& PortName) {
  if (!GuardA()) return false;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    FPortName = PortName;
    FPostedPort = PortName;
  }
  Post(ctlConnect);
  return true;
}

bool TQEVControl::RequestRefresh() {
  if (!GuardB()) return false;
  Post(ctlRefresh);
  return true;
}

// Under FCacheLock: why a device request for Connection is refused, or tkTaken. The worker
// counts a new connection before it stores stConnected, so a caller that saw the count of a
// connection that has ended meets either the state or the count.
TTake TQEVControl::Refusal(std::uint32_t Connection) const {
  if (FState.load() != stConnected) return tkNotConnected;
  if (Connection != FConnectionCount.load()) return tkOldConnection;
  if (!GuardA()) return tkBusy;
  return tkTaken;
}

TEditId TQEVControl::NewId() {
  FOutcomes.push_back(erPending);
  return static_cast<TEditId>(FOutcomes.size());
}

TTicket TQEVControl::PostRequest(TControlCommand Command, std::uint32_t Connection) {
  TTicket ticket;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    ticket.Take = Refusal(Connection);
    if (!ticket.Taken()) return ticket;
    ticket.Id = NewId();
    FPostedId = ticket.Id;
  }
  Post(Command);
  return ticket;
}

TTicket TQEVControl::RequestTimeSync(std::uint32_t Connection) {
  return PostRequest(ctlSyncTime, Connection);
}

TTicket TQEVControl::SetCecParams(const TCecParams& Params, std::uint32_t Connection) {
  TTicket ticket;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    ticket.Take = Refusal(Connection);
    if (!ticket.Taken()) return ticket;
    if (!FLatestCec && !FUnconfirmed.Cec && Params == FShown.Cec) {
      ticket.Take = tkUnchanged;
      return ticket;
    }
    ticket.Id = NewId();
    FLatestCec = TCecEdit{ticket.Id, Params};
    FPostedCec = FLatestCec;
  }
  Post(ctlWriteCec);
  return ticket;
}

TTicket TQEVControl::SetOnOffTime(const TScheduleDay& Day, std::uint32_t Connection) {
  TTicket ticket;
  if (Day.DayOfWeek >= FShown.Times.size()) {
    ticket.Take = tkInvalid;
    return ticket;
  }
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    ticket.Take = Refusal(Connection);
    if (!ticket.Taken()) return ticket;
    std::optional<TDayEdit>& latest = FLatestDays[Day.DayOfWeek];
    if (!latest && !FUnconfirmed.Days[Day.DayOfWeek] &&
        Day.Times() == FShown.Times[Day.DayOfWeek].Times()) {
      ticket.Take = tkUnchanged;
      return ticket;
    }
    ticket.Id = NewId();
    const TDayEdit edit{ticket.Id, Day};
    latest = edit;
    FPostedDays = {edit};
  }
  Post(ctlWriteDay);
  return ticket;
}

// Each day that differs from what it shows, equals an edit still waiting, or has a value nobody
// knows is an edit of the week; the week writes all seven days, the others with the values they
// show.
TWeekTicket TQEVControl::SetOnOffTimes(const std::array<TScheduleDay, 7>& Week,
                                       std::uint32_t Connection) {
  TWeekTicket ticket;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    ticket.Take = Refusal(Connection);
    if (!ticket.Taken()) return ticket;
    std::vector<TDayEdit> edits;
    bool changed = false;
    for (std::size_t d = 0; d < Week.size(); ++d) {
      std::optional<TDayEdit>& latest = FLatestDays[d];
      TDayEdit edit;
      edit.Record.DayOfWeek = static_cast<std::uint8_t>(d);
      edit.Record.Times() = Week[d].Times();
      if (latest || FUnconfirmed.Days[d] || Week[d].Times() != FShown.Times[d].Times()) {
        edit.Id = NewId();
        latest = edit;
        changed = true;
      }
      ticket.Days[d] = edit.Id;
      edits.push_back(edit);
    }
    if (!changed) {
      ticket.Take = tkUnchanged;
      return ticket;
    }
    FPostedDays = std::move(edits);
  }
  Post(ctlWriteWeek);
  return ticket;
}

TTicket TQEVControl::TvPowerOn(std::uint32_t Connection) {
  return PostRequest(ctlTvOn, Connection);
}

TTicket TQEVControl::TvPowerOff(std::uint32_t Connection) {
  return PostRequest(ctlTvOff, Connection);
}

TTicket TQEVControl::RequestTvPowerState(std::uint32_t Connection) {
  return PostRequest(ctlTvPowerState, Connection);
}

TEditResult TQEVControl::GetOutcome(TEditId Id) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  if (Id == kNoEdit || Id > FOutcomes.size()) return erDropped;
  return FOutcomes[Id - 1];
}

TEditId TQEVControl::GetRetriedRequest() const { return FRetried.load(); }

TUnconfirmed TQEVControl::GetUnconfirmed() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FUnconfirmed;
}

bool TUnconfirmed::Any() const {
  return Cec || std::find(Days.begin(), Days.end(), true) != Days.end();
}

// ---- State and cache (window's thread) ----

TConnectionState TQEVControl::GetState() { return FState.load(); }

TOpenError TQEVControl::GetOpenError() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FOpenError;
}

std::string TQEVControl::GetDeviceName() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FShown.Name;
}

std::string TQEVControl::GetPortName() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FPortName;
}

TCecParams TQEVControl::GetCecParams() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  TCecParams params = FShown.Cec;
  if (FLatestCec) params = FLatestCec->Record;
  return params;
}

void TQEVControl::GetOnOffTimes(std::array<TScheduleDay, 7>& Times) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  Times = FShown.Times;
  for (std::size_t d = 0; d < Times.size(); ++d) {
    if (FLatestDays[d]) Times[d].Times() = FLatestDays[d]->Record.Times();
  }
}

TDeviceStatus TQEVControl::GetDeviceStatus() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FShown.Status;
}

TDeviceTime TQEVControl::GetCurrentTime() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FShown.Clock;
}

TClockReading TQEVControl::GetClockReading() {
  const std::uint32_t now = FClock.GetTickCount();
  std::lock_guard<std::mutex> lock(FCacheLock);
  TClockReading reading;
  reading.Read = FShown.ClockRead;
  reading.Time = FShown.Clock;
  reading.PcTime = FShown.ClockPcTime;
  reading.AgeMs = static_cast<std::uint32_t>(now - FShown.ClockTick);
  reading.Connection = FShown.ClockConnection;
  return reading;
}

std::int32_t TQEVControl::GetTvPowerState() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FTvPowerState;
}

std::uint32_t TQEVControl::GetConnectionCount() const { return FConnectionCount.load(); }

// ---- Worker ----

void TQEVControl::ResetCommand() { FCommand.store(ctlIdle, std::memory_order_release); }

// Each pass ends with one wait: none after a pass that did work, so that a request posted
// meanwhile is taken at once; otherwise until a request is posted, the lost port's next retry
// is due, or the stop.
void TQEVControl::Execute() {
  while (!Terminated()) {
    const std::uint64_t posted = FPosted.load(std::memory_order_acquire);
    const TControlCommand command = FCommand.load(std::memory_order_acquire);
    std::uint32_t waitMs = 0;
    if (command == ctlIdle) {
      waitMs = FState.load() == stConnectionLost ? RetryLostPort() : kIdleWaitMs;
    } else if (IsDeviceCommand(command) && FState.load() != stConnected) {
      // Posted just before the device went away: there is nobody to send it to.
      ResetCommand();
      DropUnsentEdits();
    } else {
      const bool device = IsDeviceCommand(command);
      if (device) {
        FActive = true;
        FActiveStart = FClock.GetTickCount();
        FActiveAccepted = FExchange.Accepted();
      }
      RunCommand(command);
      if (device) {
        FSilentMs = SilentMs();
        FActive = false;
        if (DeviceGone()) LoseConnection();
      }
    }
    FDone.store(posted, std::memory_order_release);
    FClock.Await(Wakeup(), waitMs);
  }
}

void TQEVControl::Terminating() { FPort.Interrupt(); }

// The commands that reset the mailbox before their work let the window post the next request
// while the work runs; the connection and television commands hold it until they end. What a
// command carries is taken before the reset, so that the next post cannot change it.
void TQEVControl::RunCommand(TControlCommand Command) {
  std::vector<TDayEdit> days;
  std::optional<TCecEdit> cec;
  TEditId id = kNoEdit;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    days.swap(FPostedDays);
    cec.swap(FPostedCec);
    id = std::exchange(FPostedId, kNoEdit);
  }
  switch (Command) {
    case ctlConnect:
      RunConnect();
      break;
    case ctlSearch:
      RunSearch();
      break;
    case ctlRefresh:
      ResetCommand();
      RunRefresh();
      break;
    case ctlSyncTime:
      ResetCommand();
      RunRequest(Command, id);
      break;
    case ctlWriteCec:
      ResetCommand();
      if (cec) WriteCec(*cec);
      break;
    case ctlWriteDay:
    case ctlWriteWeek:
      ResetCommand();
      WriteDays(days);
      break;
    case ctlTvOn:
    case ctlTvOff:
    case ctlTvPowerState:
      RunRequest(Command, id);
      ResetCommand();
      break;
    default:
      break;
  }
}

// A request that a connection loss dropped before the worker took it is not run.
void TQEVControl::RunRequest(TControlCommand Command, TEditId Id) {
  if (Id == kNoEdit) return;
  bool answered = false;
  FWorkingOn = Id;
  switch (Command) {
    case ctlSyncTime:
      answered = WriteCurrentTime(FClock.Now());
      break;
    case ctlTvOn:
    case ctlTvOff:
      answered = WriteTvPower(Command == ctlTvOn ? 1 : 0);
      break;
    case ctlTvPowerState:
      answered = ReadTvPowerState();
      break;
    default:
      break;
  }
  FWorkingOn = kNoEdit;
  const bool sent = FAttempts > 0;
  if (Command == ctlSyncTime) ReadCurrentTime();
  const TEditResult result = answered ? erStored : Unanswered(sent);
  std::lock_guard<std::mutex> lock(FCacheLock);
  Settled(Id, result);
}

// A request the device did not answer: with the device gone, cut off when it was sent and
// dropped when it never was.
TEditResult TQEVControl::Unanswered(bool Sent) {
  if (!DeviceGone()) return erNotAcknowledged;
  return Sent ? erCutOff : erDropped;
}

// ---- Losing the device and finding it again (worker) ----

// A port that left the machine's list is gone without a word on the line. Otherwise the
// refresh's reads count towards the device's silence, as every device command's do, unless
// one of them is answered.
void TQEVControl::RunRefresh() {
  bool listed = false;
  {
    // Asked every second: no port may be opened for it.
    const TPresenceOnlyListing presenceOnly;
    listed = PortExists(CurrentPortName());
  }
  if (!listed) {
    LoseConnection();
    return;
  }
  ReadCurrentTime();
  ReadDeviceStatus();
  ReadUnconfirmed();
}

// An accepted reply ends the silence: it counts again from then on.
std::uint32_t TQEVControl::SilentMs() {
  if (!FActive) return FSilentMs;
  const std::uint32_t now = FClock.GetTickCount();
  if (FExchange.Accepted() != FActiveAccepted) {
    FActiveAccepted = FExchange.Accepted();
    FActiveStart = now;
    FSilentMs = 0;
  }
  return FSilentMs + static_cast<std::uint32_t>(now - FActiveStart);
}

bool TQEVControl::DeviceGone() { return FLink.Failed() || SilenceOverLimit() || RetryGivesWay(); }

// Silence over the limit ends the exchange in progress, but the device counts as gone only
// once the first attempt of a later exchange (another request) has met silence too: a device
// that does not take one write still answers the next request, and is there.
bool TQEVControl::SilenceOverLimit() {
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

bool TQEVControl::Stopping() { return Terminated() || RetryGivesWay(); }

// The user's connect or search comes before the retry on the lost port.
bool TQEVControl::RetryGivesWay() const {
  return FRetrying && FCommand.load(std::memory_order_acquire) != ctlIdle;
}

// The state comes first: from then on the window's setters are refused, so no edit can be
// taken after the ones dropped here.
void TQEVControl::LoseConnection() {
  FState.store(stConnectionLost);
  FLostPortName = CurrentPortName();
  FLostName = GetDeviceName();
  FPort.Close();
  DropUnsentEdits();
  FSilentMs = 0;
  FLastRetryTick = FClock.GetTickCount();
}

// Every edit and request not yet settled ends as dropped; the worker holds none of them here.
void TQEVControl::DropUnsentEdits() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  for (TEditResult& result : FOutcomes) {
    if (result == erPending) result = erDropped;
  }
  FLatestCec.reset();
  for (auto& day : FLatestDays) day.reset();
  FPostedDays.clear();
  FPostedCec.reset();
  FPostedId = kNoEdit;
}

// Once a second: the same port, if the machine lists it again, through the whole connection
// chain, as on a first connection, with the states of a connect. Other ports are never tried;
// a connect or search that the user posts meanwhile ends the attempt and runs instead. Gives
// how long the worker may wait before the next retry is due: none after a retry, which was work.
std::uint32_t TQEVControl::RetryLostPort() {
  const auto since = static_cast<std::uint32_t>(FClock.GetTickCount() - FLastRetryTick);
  if (since < kRetryEveryMs) return kRetryEveryMs - since;
  // Only the device that was lost: a port that now shows another USB device is not opened, and
  // a device that names itself otherwise is not connected.
  if (PortExists(FLostPortName) && SameUsbDevice(FLostPortName)) {
    FRetrying = true;
    FState.store(stConnecting);
    // Found just as the user asked for another connection: that one comes first.
    if (ConnectionChain(FLostPortName, &FLostName) && !RetryGivesWay()) {
      {
        std::lock_guard<std::mutex> lock(FCacheLock);
        FPortName = FLostPortName;
      }
      Connected();
    } else {
      EndStage(false);
      FPort.Close();
      FState.store(stConnectionLost);
    }
    FRetrying = false;
  }
  FLastRetryTick = FClock.GetTickCount();
  return 0;
}

// ---- Transactions (worker) ----

void TQEVControl::WaitMs(std::uint32_t Ms) { FExchange.WaitMs(Ms); }

bool TQEVControl::Exchange(const TExchangeShape& Shape, const TExchange::TBuild& Build,
                           const TExchange::TTake& Take) {
  FAttempts = 0;
  const bool accepted = FExchange.Run(
      Shape,
      [this, &Build] {
        if (++FAttempts > 1 && FWorkingOn != kNoEdit) FRetried.store(FWorkingOn);
        return Build();
      },
      Take);
  FRetried.store(kNoEdit);
  return accepted;
}

bool TQEVControl::Ping() {
  return Exchange(
      kPingShape, [] { return PingRequest(); },
      [](TReply Reply) { return AcceptPingReply(Reply); });
}

bool TQEVControl::ReadDeviceId() {
  return Exchange(
      kReadShape, [] { return GetDeviceIdRequest(); },
      [this](TReply Reply) {
        std::array<std::uint8_t, 4> nameBytes{};
        if (!DecodeDeviceIdReply(Reply, nameBytes)) return false;
        std::string name = DeviceNameFromIdBytes(nameBytes);
        std::lock_guard<std::mutex> lock(FCacheLock);
        Target().Name = std::move(name);
        return true;
      });
}

bool TQEVControl::ReadDeviceStatus() {
  return Exchange(
      kReadShape, [] { return GetDeviceStatusRequest(); },
      [this](TReply Reply) {
        std::lock_guard<std::mutex> lock(FCacheLock);
        return DecodeDeviceStatusReply(Reply, Target().Status);
      });
}

bool TQEVControl::ReadCecParams() {
  return Exchange(
      kReadShape, [] { return GetCecParamsRequest(); },
      [this](TReply Reply) {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (!DecodeCecParamsReply(Reply, Target().Cec)) return false;
        if (!FStaging) FUnconfirmed.Cec = false;
        return true;
      });
}

bool TQEVControl::ReadOnOffTime(std::uint8_t Day) {
  return Exchange(
      kReadShape, [Day] { return GetOnOffTimeRequest(Day); },
      [this, Day](TReply Reply) {
        std::lock_guard<std::mutex> lock(FCacheLock);
        if (!DecodeOnOffTimeReply(Reply, Target().Times[Day])) return false;
        if (!FStaging) FUnconfirmed.Days[Day] = false;
        return true;
      });
}

bool TQEVControl::ReadCurrentTime() {
  return Exchange(
      kReadShape, [] { return GetCurrentTimeRequest(); },
      [this](TReply Reply) {
        const TCalendarTime pc = FClock.Now();
        const std::uint32_t tick = FClock.GetTickCount();
        std::lock_guard<std::mutex> lock(FCacheLock);
        TDeviceValues& values = Target();
        if (!DecodeCurrentTimeReply(Reply, values.Clock)) return false;
        values.ClockRead = true;
        values.ClockPcTime = pc;
        values.ClockTick = tick;
        values.ClockConnection = FConnectionCount.load();
        return true;
      });
}

bool TQEVControl::WriteCurrentTime(const TCalendarTime& Time) {
  return Exchange(
      kSetClockShape, [&Time] { return SetCurrentTimeRequest(SplitTime(Time)); },
      [](TReply Reply) { return AcceptSetCurrentTimeReply(Reply); });
}

bool TQEVControl::WriteCecParams(const TCecParams& Params) {
  return Exchange(
      kWriteShape, [&Params] { return SetCecParamsRequest(Params); },
      [](TReply Reply) { return AcceptSetCecParamsReply(Reply); });
}

// Each record is taken once, so that every attempt sends the same values and the outcome can
// be matched with the edit that was sent.
bool TQEVControl::WriteOnOffTime(const TScheduleDay& Record) {
  const std::uint8_t day = Record.DayOfWeek;
  return Exchange(
      kWriteShape, [&Record] { return SetOnOffTimeRequest(Record); },
      [day](TReply Reply) { return AcceptSetOnOffTimeReply(Reply, day); });
}

// ---- Edits on their way (worker) ----

// The acknowledged writes first, then their read-backs, as the device's week write does. A
// write the device did not acknowledge is read back at once: the read tells whether the device
// holds it, and whether the device still answers at all, before the silence of further writes
// adds up.
void TQEVControl::WriteDays(const std::vector<TDayEdit>& Edits) {
  std::vector<std::uint8_t> readLater;
  for (const TDayEdit& edit : Edits) {
    FWorkingOn = edit.Id;
    const bool acknowledged = WriteOnOffTime(edit.Record);
    FWorkingOn = kNoEdit;
    const bool sent = FAttempts > 0;
    if (acknowledged) {
      SettleDay(edit, true, false, true);
      readLater.push_back(edit.Record.DayOfWeek);
    } else {
      const bool readBack = sent && ReadOnOffTime(edit.Record.DayOfWeek);
      SettleDay(edit, false, readBack, sent);
    }
    // The days after a device that went silent are dropped with the connection.
    if (DeviceGone()) break;
  }
  for (const std::uint8_t day : readLater) ReadOnOffTime(day);
}

void TQEVControl::WriteCec(const TCecEdit& Edit) {
  FWorkingOn = Edit.Id;
  const bool acknowledged = WriteCecParams(Edit.Record);
  FWorkingOn = kNoEdit;
  const bool sent = FAttempts > 0;
  if (acknowledged) SettleCec(Edit, true, false, true);
  const bool readBack = sent && ReadCecParams();
  if (!acknowledged) SettleCec(Edit, false, readBack, sent);
}

// Under FCacheLock: records the outcome of a pending id; false when there is none (no id, or
// one already settled, as by a drop).
bool TQEVControl::Settled(TEditId Id, TEditResult Result) {
  if (Id == kNoEdit || Id > FOutcomes.size() || FOutcomes[Id - 1] != erPending) return false;
  FOutcomes[Id - 1] = Result;
  return true;
}

// An acknowledged edit is what the device holds until a read says otherwise. Without the
// acknowledgement, the read-back decides: the device shows the edit (only its answer was lost),
// or it does not; with no read-back either, the day is unconfirmed. The latest edit of the day
// stops showing once settled, unless a later edit has taken its place.
void TQEVControl::SettleDay(const TDayEdit& Edit, bool Acknowledged, bool ReadBack, bool Sent) {
  const TEditResult unanswered = Acknowledged ? erStored : Unanswered(Sent);
  const std::uint8_t day = Edit.Record.DayOfWeek;
  std::lock_guard<std::mutex> lock(FCacheLock);
  TEditResult result = erStored;
  if (Acknowledged) {
    FShown.Times[day].Times() = Edit.Record.Times();
    FUnconfirmed.Days[day] = false;
  } else if (unanswered != erNotAcknowledged) {
    result = unanswered;
  } else if (!ReadBack || Edit.Record.Times() != FShown.Times[day].Times()) {
    result = erNotAcknowledged;
  }
  if (!Acknowledged && Sent && !ReadBack && Edit.Id != kNoEdit) FUnconfirmed.Days[day] = true;
  Settled(Edit.Id, result);
  std::optional<TDayEdit>& latest = FLatestDays[day];
  if (latest && latest->Id == Edit.Id) latest.reset();
}

void TQEVControl::SettleCec(const TCecEdit& Edit, bool Acknowledged, bool ReadBack, bool Sent) {
  const TEditResult unanswered = Acknowledged ? erStored : Unanswered(Sent);
  std::lock_guard<std::mutex> lock(FCacheLock);
  TEditResult result = erStored;
  if (Acknowledged) {
    FShown.Cec = Edit.Record;
    FUnconfirmed.Cec = false;
  } else if (unanswered != erNotAcknowledged) {
    result = unanswered;
  } else if (!ReadBack || Edit.Record != FShown.Cec) {
    result = erNotAcknowledged;
  }
  if (!Acknowledged && Sent && !ReadBack) FUnconfirmed.Cec = true;
  Settled(Edit.Id, result);
  if (FLatestCec && FLatestCec->Id == Edit.Id) FLatestCec.reset();
}

// The settings whose value is unknown, read again; each read that is answered confirms one.
void TQEVControl::ReadUnconfirmed() {
  const TUnconfirmed unconfirmed = GetUnconfirmed();
  for (std::uint8_t d = 0; d < 7; ++d) {
    if (unconfirmed.Days[d]) ReadOnOffTime(d);
  }
  if (unconfirmed.Cec) ReadCecParams();
}

bool TQEVControl::WriteTvPower(std::uint8_t PowerOn) {
  return Exchange(
      kWriteShape, [PowerOn] { return SetTvPowerRequest(PowerOn); },
      [](TReply Reply) { return AcceptSetTvPowerReply(Reply); });
}

bool TQEVControl::ReadTvPowerState() {
  return Exchange(
      kTvStateShape, [] { return GetTvPowerStateRequest(); },
      [this](TReply Reply) {
        std::uint8_t state = 0;
        if (!DecodeTvPowerStateReply(Reply, state)) return false;
        std::lock_guard<std::mutex> lock(FCacheLock);
        FTvPowerState = state;
        return true;
      });
}

// ---- Connection and search (worker) ----

bool TQEVControl::PortExists(const std::string& PortName) { return PortListed(PortName, FLister); }

void TQEVControl::FillPortList() { FPortList = PortPaths(FLister()); }

std::string TQEVControl::CurrentPortName() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FPortName;
}

void TQEVControl::NoteOpenError(const TOpenError& Error) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  FOpenError = Error;
}

bool TQEVControl::OpenPort(const std::string& PortName) {
  const std::string& portName = PortName;
  TOpenError error;
  error.Kind = TOpenFailure::NotFound;
  error.Port = portName;
  if (PortExists(portName)) {
    const std::string path = ListedPortPath(portName);
    for (std::int32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (Stopping()) break;
      FPort.Close();
      if (FPort.Open(kBaudRate, path)) {
        FLink.ClearFailure();
        NoteOpenError(TOpenError{});
        return true;
      }
      error = FPort.LastOpenError();
      // Shown at once, so that a caller that gives up waiting still learns why.
      NoteOpenError(error);
      // Waiting cannot make a file or a folder a serial port; a port that is busy or not yet
      // open to the user (udev may still be setting its group) can become free.
      if (error.Kind == TOpenFailure::NotASerialPort) return false;
      WaitMs(kOpenWaitMs);
    }
  }
  NoteOpenError(error);
  WaitMs(kOpenWaitMs);
  return false;
}

bool TQEVControl::ReadAll() {
  if (!ReadDeviceStatus() || !ReadCecParams() || !ReadCurrentTime()) return false;
  for (std::uint8_t d = 0; d < 7; ++d) {
    if (!ReadOnOffTime(d)) return false;
  }
  return true;
}

// The chain reads into the stage; Connected shows it, a failure throws it away.
bool TQEVControl::ConnectionChain(const std::string& PortName, const std::string* Expected) {
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    FStage = FShown;
    FStage.ClockRead = false;
    FStaging = true;
  }
  const bool made = OpenPort(PortName) && Ping() && ReadDeviceId() &&
                    (Expected == nullptr ||
                     [&] {
                       std::lock_guard<std::mutex> lock(FCacheLock);
                       return FStage.Name == *Expected;
                     }()) &&
                    ReadAll();
  if (!made) EndStage(false);
  return made;
}

void TQEVControl::EndStage(bool Commit) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  if (Commit && FStaging) FShown = FStage;
  FStaging = false;
}

// A port whose USB identity (vendor, product, serial number) the system told at the connection
// must show the same one now; where the system knows none, the identification decides alone.
bool TQEVControl::SameUsbDevice(const std::string& PortName) {
  const TPortInfo& was = FConnectedPort;
  if (!was.HasUsbIds && was.SerialNumber.empty()) return true;
  const TPortInfo now = FDescriber ? FDescriber(ListedPortPath(PortName)) : TPortInfo{};
  return now.HasUsbIds == was.HasUsbIds && now.VendorId == was.VendorId &&
         now.ProductId == was.ProductId && now.SerialNumber == was.SerialNumber;
}

void TQEVControl::RunConnect() {
  std::string port;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    FPortName = FPostedPort;
    port = FPortName;
  }
  FState.store(stConnecting);
  if (ConnectionChain(port)) {
    Connected();
  } else {
    FState.store(stConnectError);
  }
  ResetCommand();
}

// The television's state and the unknown settings were the previous connection's; the chain
// has just read every setting.
// What the chain read becomes what is shown, its clock as read on the new connection.
void TQEVControl::Connected() {
  FSilentMs = 0;
  const std::string port = CurrentPortName();
  FConnectedPort = FDescriber ? FDescriber(ListedPortPath(port)) : TPortInfo{};
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    FTvPowerState = kTvStateNotAsked;
    FUnconfirmed = TUnconfirmed{};
    if (FStaging) {
      FShown = FStage;
      FShown.ClockConnection = FConnectionCount.load() + 1;
    }
    FStaging = false;
    ++FConnectionCount;
  }
  FState.store(stConnected);
}

void TQEVControl::RunSearch() {
  // The first port is named before the state tells of the search, so that the search's text
  // never shows an empty or earlier port; with no port to try, the port name stays.
  FillPortList();
  if (!FPortList.empty()) {
    std::lock_guard<std::mutex> lock(FCacheLock);
    FPortName = FPortList.front();
  }
  FState.store(stSearching);
  const std::size_t count = FPortList.size();
  const std::vector<std::string>& skipped = SearchSkippedPorts();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& entry = FPortList[i];
    {
      std::lock_guard<std::mutex> lock(FCacheLock);
      FPortName = entry;
    }
    if (std::find(skipped.begin(), skipped.end(), entry) != skipped.end()) continue;
    if (ConnectionChain(entry)) {
      Connected();
      ResetCommand();
      return;
    }
  }
  FState.store(stNotFound);
  ResetCommand();
}

}  // namespace qev
