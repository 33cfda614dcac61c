#include "control/qev_control.h"

#include "control/ledger.h"
#include "control/mailbox.h"
#include "control/session.h"
#include "control/worker_thread.h"

#include <utility>
#include <variant>

namespace qev {

namespace {

// The longest the idle worker waits before it looks at its state again; a posted request or
// the stop wakes it at once.
constexpr std::uint32_t kIdleWaitMs = 1000;

// The handlers of a std::visit, one per type.
template <typename... TFunctions>
struct TOverloaded : TFunctions... {
  using TFunctions::operator()...;
};
template <typename... TFunctions>
TOverloaded(TFunctions...) -> TOverloaded<TFunctions...>;

// The clock as last read, Now being the controller's tick count.
TClockReading ClockReadingOf(const TDeviceValues& Shown, std::uint32_t Now) {
  TClockReading reading;
  reading.Read = Shown.ClockRead;
  reading.Time = Shown.Clock;
  reading.PcTime = Shown.ClockPcTime;
  reading.AgeMs = static_cast<std::uint32_t>(Now - Shown.ClockTick);
  reading.Connection = Shown.ClockConnection;
  return reading;
}

}  // namespace

// The worker thread and all it owns. The worker alone talks to the device; the window's thread
// posts into the mailbox and reads the cache.
class TQEVControl::TWorker final : public TWorkerThread {
 public:
  TWorker(TPortLister Lister, TClock& Clock, TPortDescriber Describer)
      : FClock(Clock),
        FSession(
            FCache, std::move(Lister), FClock, std::move(Describer), Wakeup(),
            [this] { return Terminated(); }, [this] { return !FMailbox.Free(); },
            [this] { Changed(); }) {}
  ~TWorker() override {
    Terminate();
    Join();
    // Only the worker used the port; it has ended, so the port can go.
    FSession.ClosePort();
  }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  void OnChange(std::function<void()> Changed) {
    const std::lock_guard<std::mutex> lock(FChangedLock);
    FChanged = std::move(Changed);
  }
  // Tells the front end that what it shows may have changed.
  void Changed() {
    const std::lock_guard<std::mutex> lock(FChangedLock);
    if (FChanged) FChanged();
  }

  // Under the cache's lock: whether a device request made for Connection may be posted now.
  TTake Admission(std::uint32_t Connection) const;
  // Posts a request that is no edit: Make builds it from the id the ledger gives it.
  template <typename TMake>
  TTicket Post(std::uint32_t Connection, TMake Make);

  TClock& FClock;
  TDeviceCache FCache;
  TMailbox FMailbox{Wakeup()};
  TDeviceSession FSession;

 protected:
  void Execute() override;
  void Terminating() override { FSession.Interrupt(); }

 private:
  std::mutex FChangedLock;
  std::function<void()> FChanged;

  // Runs a taken request on the session, and frees the mailbox before or after its work as the
  // request's type says.
  void Run(const TPostedRequest& Request);
};

// The worker starts last, once it is fully built.
TQEVControl::TQEVControl(TPortLister Lister, TClock* Clock, TPortDescriber Describer,
                         TWorkerStart Worker)
    : FWorker(std::make_unique<TWorker>(std::move(Lister), Clock != nullptr ? *Clock : RealClock(),
                                        std::move(Describer))) {
  if (Worker == TWorkerStart::Started) FWorker->Start();
}

TQEVControl::~TQEVControl() = default;

void TQEVControl::Start() { FWorker->Start(); }

void TQEVControl::Terminate() { FWorker->Terminate(); }

bool TQEVControl::WaitFor(std::uint32_t TimeoutMs) { return FWorker->WaitFor(TimeoutMs); }

void TQEVControl::OnChange(std::function<void()> Changed) { FWorker->OnChange(std::move(Changed)); }

// ---- The worker's side of a request (window's thread) ----

// The state is looked at before the count: see TMailbox::AdmitDeviceRequest.
TTake TQEVControl::TWorker::Admission(std::uint32_t Connection) const {
  const bool connected = FSession.State() == stConnected;
  return FMailbox.AdmitDeviceRequest(connected, Connection, FSession.ConnectionCount());
}

template <typename TMake>
TTicket TQEVControl::TWorker::Post(std::uint32_t Connection, TMake Make) {
  TTicket ticket;
  {
    const auto cache = FCache.Access();
    ticket.Take = Admission(Connection);
    if (!ticket.Taken()) return ticket;
    ticket.Id = cache->Ledger.NewId();
  }
  FMailbox.Post(Make(ticket.Id));
  return ticket;
}

// ---- Requests (window's thread) ----

bool TQEVControl::MailboxFree() const { return FWorker->FMailbox.Free(); }

std::uint64_t TQEVControl::RequestsPosted() const { return FWorker->FMailbox.Posted(); }

std::uint64_t TQEVControl::RequestsDone() const { return FWorker->FMailbox.Done(); }

bool TQEVControl::StartSearch(const std::string& First) {
  if (!FWorker->FMailbox.Free()) return false;
  FWorker->FMailbox.Post(TSearchRequest{First});
  return true;
}

// The port shows at once, before the worker takes the request.
bool TQEVControl::Connect(const std::string& PortName) {
  if (!FWorker->FMailbox.Free()) return false;
  {
    const auto cache = FWorker->FCache.Access();
    cache->PortName = PortName;
  }
  FWorker->FMailbox.Post(TConnectRequest{PortName});
  return true;
}

// For whichever connection holds.
bool TQEVControl::RequestRefresh() {
  if (FWorker->FSession.State() != stConnected || !FWorker->FMailbox.Free()) return false;
  FWorker->FMailbox.Post(TRefreshRequest{});
  return true;
}

TTicket TQEVControl::RequestTimeSync(std::uint32_t Connection) {
  return FWorker->Post(Connection, [](TEditId Id) { return TTimeSyncRequest{Id}; });
}

TTicket TQEVControl::TvPowerOn(std::uint32_t Connection) {
  return FWorker->Post(Connection, [](TEditId Id) { return TTvPowerRequest{Id, true}; });
}

TTicket TQEVControl::TvPowerOff(std::uint32_t Connection) {
  return FWorker->Post(Connection, [](TEditId Id) { return TTvPowerRequest{Id, false}; });
}

TTicket TQEVControl::RequestTvPowerState(std::uint32_t Connection) {
  return FWorker->Post(Connection, [](TEditId Id) { return TTvStateRequest{Id}; });
}

TTicket TQEVControl::SetCecParams(const TCecParams& Params, std::uint32_t Connection) {
  TTicket ticket;
  TCecWriteRequest request;
  {
    const auto cache = FWorker->FCache.Access();
    ticket.Take = FWorker->Admission(Connection);
    if (!ticket.Taken()) return ticket;
    ticket = cache->Ledger.TakeCec(Params, cache->Shown.Cec, request.Edit);
    if (!ticket.Taken()) return ticket;
  }
  FWorker->FMailbox.Post(request);
  return ticket;
}

TTicket TQEVControl::SetOnOffTime(const TScheduleDay& Day, std::uint32_t Connection) {
  TTicket ticket;
  if (Day.DayOfWeek >= TWeekTimes().size()) {
    ticket.Take = tkInvalid;
    return ticket;
  }
  TDaysWriteRequest request;
  {
    const auto cache = FWorker->FCache.Access();
    ticket.Take = FWorker->Admission(Connection);
    if (!ticket.Taken()) return ticket;
    TDayEdit edit;
    ticket = cache->Ledger.TakeDay(Day, cache->Shown.Times, edit);
    if (!ticket.Taken()) return ticket;
    request.Days = {edit};
  }
  FWorker->FMailbox.Post(std::move(request));
  return ticket;
}

TWeekTicket TQEVControl::SetOnOffTimes(const TWeekTimes& Week, std::uint32_t Connection) {
  TWeekTicket ticket;
  TDaysWriteRequest request;
  {
    const auto cache = FWorker->FCache.Access();
    ticket.Take = FWorker->Admission(Connection);
    if (!ticket.Taken()) return ticket;
    ticket = cache->Ledger.TakeWeek(Week, cache->Shown.Times, request.Days);
    if (!ticket.Taken()) return ticket;
  }
  FWorker->FMailbox.Post(std::move(request));
  return ticket;
}

TEditResult TQEVControl::GetOutcome(TEditId Id) {
  const auto cache = FWorker->FCache.Access();
  return cache->Ledger.Outcome(Id);
}

bool TQEVControl::GetReadBack(TEditId Id) {
  const auto cache = FWorker->FCache.Access();
  return cache->Ledger.ReadBack(Id);
}

TEditId TQEVControl::GetRetriedRequest() const { return FWorker->FSession.RetriedRequest(); }

TUnconfirmed TQEVControl::GetUnconfirmed() {
  const auto cache = FWorker->FCache.Access();
  return cache->Ledger.Unconfirmed();
}

TLostEdits TQEVControl::GetLostEdits() {
  const auto cache = FWorker->FCache.Access();
  return cache->Ledger.LostEdits();
}

// ---- State and cache (window's thread) ----

TConnectionState TQEVControl::GetState() { return FWorker->FSession.State(); }

TOpenError TQEVControl::GetOpenError() {
  const auto cache = FWorker->FCache.Access();
  return cache->OpenError;
}

std::vector<TSearchEntry> TQEVControl::GetSearchLog() {
  const auto cache = FWorker->FCache.Access();
  return cache->SearchLog;
}

std::string TQEVControl::GetDeviceName() {
  const auto cache = FWorker->FCache.Access();
  return cache->Shown.Name;
}

std::string TQEVControl::GetPortName() {
  const auto cache = FWorker->FCache.Access();
  return cache->PortName;
}

TCecParams TQEVControl::GetCecParams() {
  const auto cache = FWorker->FCache.Access();
  return cache->Ledger.ShownCec(cache->Shown.Cec);
}

void TQEVControl::GetOnOffTimes(TWeekTimes& Times) {
  const auto cache = FWorker->FCache.Access();
  Times = cache->Ledger.ShownWeek(cache->Shown.Times);
}

TDeviceStatus TQEVControl::GetDeviceStatus() {
  const auto cache = FWorker->FCache.Access();
  return cache->Shown.Status;
}

TDeviceTime TQEVControl::GetCurrentTime() {
  const auto cache = FWorker->FCache.Access();
  return cache->Shown.Clock;
}

TClockReading TQEVControl::GetClockReading() {
  const std::uint32_t now = FWorker->FClock.GetTickCount();
  const auto cache = FWorker->FCache.Access();
  return ClockReadingOf(cache->Shown, now);
}

// The state is read under the lock too: the worker changes it only under it, with the port and
// the failure that go with it.
TControlSnapshot TQEVControl::Snapshot() const {
  const std::uint32_t now = FWorker->FClock.GetTickCount();
  TControlSnapshot shot;
  const auto cache = FWorker->FCache.Access();
  shot.State = FWorker->FSession.State();
  shot.Connections = FWorker->FSession.ConnectionCount();
  shot.RetriedRequest = FWorker->FSession.RetriedRequest();
  shot.PortName = cache->PortName;
  shot.OpenError = cache->OpenError;
  shot.SearchLog = cache->SearchLog;
  const TDeviceValues& shown = cache->Shown;
  shot.DeviceName = shown.Name;
  shot.Status = shown.Status;
  shot.Cec = cache->Ledger.ShownCec(shown.Cec);
  shot.Times = cache->Ledger.ShownWeek(shown.Times);
  shot.Clock = ClockReadingOf(shown, now);
  shot.TvPowerState = cache->TvPowerState;
  shot.Unconfirmed = cache->Ledger.Unconfirmed();
  shot.LostEdits = cache->Ledger.LostEdits();
  return shot;
}

std::int32_t TQEVControl::GetTvPowerState() {
  const auto cache = FWorker->FCache.Access();
  return cache->TvPowerState;
}

std::uint32_t TQEVControl::GetConnectionCount() const {
  return FWorker->FSession.ConnectionCount();
}

// ---- Worker ----

// Each pass ends with one wait: none after a pass that did work, so that a request posted
// meanwhile is taken at once; otherwise until a request is posted, the lost port's next retry
// is due, or the stop. A pass that did work tells the front end, once it counts as done.
void TQEVControl::TWorker::Execute() {
  while (!Terminated()) {
    const std::uint64_t posted = FMailbox.Posted();
    std::uint32_t waitMs = 0;
    std::optional<TPostedRequest> request;
    if (!FMailbox.Free()) request = FMailbox.Take();
    if (!request) {
      waitMs = FSession.State() == stConnectionLost ? FSession.RetryLostPort() : kIdleWaitMs;
    } else if (IsDeviceRequest(*request) && FSession.State() != stConnected) {
      // Posted just before the device went away: there is nobody to send it to.
      FMailbox.Release();
      FSession.DropUnsentEdits();
    } else {
      const bool device = IsDeviceRequest(*request);
      if (device) FSession.BeginDeviceWork();
      Run(*request);
      if (device) FSession.EndDeviceWork();
    }
    FMailbox.Finished(posted);
    if (waitMs == 0) Changed();
    FClock.Await(Wakeup(), waitMs);
  }
}

void TQEVControl::TWorker::Run(const TPostedRequest& Request) {
  const bool freeFirst = FreesMailboxFirst(Request);
  if (freeFirst) FMailbox.Release();
  // One handler for each request type, none generic: a request type without its handler does
  // not compile.
  std::visit(TOverloaded{
                 [this](const TConnectRequest& R) { FSession.RunConnect(R.Port); },
                 [this](const TSearchRequest& R) { FSession.RunSearch(R.First); },
                 [this](const TRefreshRequest&) { FSession.RunRefresh(); },
                 [this](const TTimeSyncRequest& R) { FSession.SyncTime(R.Id); },
                 [this](const TCecWriteRequest& R) { FSession.WriteCec(R.Edit); },
                 [this](const TDaysWriteRequest& R) { FSession.WriteDays(R.Days); },
                 [this](const TTvPowerRequest& R) { FSession.TvPower(R.Id, R.On); },
                 [this](const TTvStateRequest& R) { FSession.ReadTvState(R.Id); },
             },
             Request);
  if (!freeFirst) FMailbox.Release();
}

}  // namespace qev
