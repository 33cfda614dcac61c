#include "control/qev_control.h"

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

}  // namespace

TQEVControl::TQEVControl(TPortLister Lister, TClock* Clock, TPortDescriber Describer,
                         TWorkerStart Worker)
    : FClock(Clock != nullptr ? *Clock : RealClock()),
      FSession(
          FCache, std::move(Lister), FClock, std::move(Describer), Wakeup(),
          [this] { return Terminated(); }, [this] { return !FMailbox.Free(); }) {
  // Last: the worker must see a fully built controller.
  if (Worker == TWorkerStart::Started) Start();
}

TQEVControl::~TQEVControl() {
  Terminate();
  Join();
  // Only the worker used the port; it has ended, so the port can go.
  FSession.ClosePort();
}

// ---- Requests (window's thread) ----

bool TQEVControl::MailboxFree() const { return FMailbox.Free(); }

std::uint64_t TQEVControl::RequestsPosted() const { return FMailbox.Posted(); }

std::uint64_t TQEVControl::RequestsDone() const { return FMailbox.Done(); }

bool TQEVControl::StartSearch(const std::string& First) {
  if (!FMailbox.Free()) return false;
  FMailbox.Post(TSearchRequest{First});
  return true;
}

// The port shows at once, before the worker takes the request.
bool TQEVControl::Connect(const std::string& PortName) {
  if (!FMailbox.Free()) return false;
  {
    std::lock_guard<std::mutex> lock(FCache.Lock);
    FCache.PortName = PortName;
  }
  FMailbox.Post(TConnectRequest{PortName});
  return true;
}

// For whichever connection holds.
bool TQEVControl::RequestRefresh() {
  if (FSession.State() != stConnected || !FMailbox.Free()) return false;
  FMailbox.Post(TRefreshRequest{});
  return true;
}

// The state is looked at before the count: see TMailbox::AdmitDeviceRequest.
TTake TQEVControl::Admission(std::uint32_t Connection) const {
  const bool connected = FSession.State() == stConnected;
  return FMailbox.AdmitDeviceRequest(connected, Connection, FSession.ConnectionCount());
}

template <typename TMake>
TTicket TQEVControl::PostRequest(std::uint32_t Connection, TMake Make) {
  TTicket ticket;
  {
    std::lock_guard<std::mutex> lock(FCache.Lock);
    ticket.Take = Admission(Connection);
    if (!ticket.Taken()) return ticket;
    ticket.Id = FCache.Ledger.NewId();
  }
  FMailbox.Post(Make(ticket.Id));
  return ticket;
}

TTicket TQEVControl::RequestTimeSync(std::uint32_t Connection) {
  return PostRequest(Connection, [](TEditId Id) { return TTimeSyncRequest{Id}; });
}

TTicket TQEVControl::TvPowerOn(std::uint32_t Connection) {
  return PostRequest(Connection, [](TEditId Id) { return TTvPowerRequest{Id, true}; });
}

TTicket TQEVControl::TvPowerOff(std::uint32_t Connection) {
  return PostRequest(Connection, [](TEditId Id) { return TTvPowerRequest{Id, false}; });
}

TTicket TQEVControl::RequestTvPowerState(std::uint32_t Connection) {
  return PostRequest(Connection, [](TEditId Id) { return TTvStateRequest{Id}; });
}

TTicket TQEVControl::SetCecParams(const TCecParams& Params, std::uint32_t Connection) {
  TTicket ticket;
  TCecWriteRequest request;
  {
    std::lock_guard<std::mutex> lock(FCache.Lock);
    ticket.Take = Admission(Connection);
    if (!ticket.Taken()) return ticket;
    ticket = FCache.Ledger.TakeCec(Params, FCache.Shown.Cec, request.Edit);
    if (!ticket.Taken()) return ticket;
  }
  FMailbox.Post(request);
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
    std::lock_guard<std::mutex> lock(FCache.Lock);
    ticket.Take = Admission(Connection);
    if (!ticket.Taken()) return ticket;
    TDayEdit edit;
    ticket = FCache.Ledger.TakeDay(Day, FCache.Shown.Times, edit);
    if (!ticket.Taken()) return ticket;
    request.Days = {edit};
  }
  FMailbox.Post(std::move(request));
  return ticket;
}

TWeekTicket TQEVControl::SetOnOffTimes(const TWeekTimes& Week, std::uint32_t Connection) {
  TWeekTicket ticket;
  TDaysWriteRequest request;
  {
    std::lock_guard<std::mutex> lock(FCache.Lock);
    ticket.Take = Admission(Connection);
    if (!ticket.Taken()) return ticket;
    ticket = FCache.Ledger.TakeWeek(Week, FCache.Shown.Times, request.Days);
    if (!ticket.Taken()) return ticket;
  }
  FMailbox.Post(std::move(request));
  return ticket;
}

TEditResult TQEVControl::GetOutcome(TEditId Id) {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Ledger.Outcome(Id);
}

bool TQEVControl::GetReadBack(TEditId Id) {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Ledger.ReadBack(Id);
}

TEditId TQEVControl::GetRetriedRequest() const { return FSession.RetriedRequest(); }

TUnconfirmed TQEVControl::GetUnconfirmed() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Ledger.Unconfirmed();
}

TLostEdits TQEVControl::GetLostEdits() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Ledger.LostEdits();
}

// ---- State and cache (window's thread) ----

TConnectionState TQEVControl::GetState() { return FSession.State(); }

TOpenError TQEVControl::GetOpenError() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.OpenError;
}

std::vector<TSearchEntry> TQEVControl::GetSearchLog() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.SearchLog;
}

std::string TQEVControl::GetDeviceName() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Shown.Name;
}

std::string TQEVControl::GetPortName() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.PortName;
}

TCecParams TQEVControl::GetCecParams() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Ledger.ShownCec(FCache.Shown.Cec);
}

void TQEVControl::GetOnOffTimes(TWeekTimes& Times) {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  Times = FCache.Ledger.ShownWeek(FCache.Shown.Times);
}

TDeviceStatus TQEVControl::GetDeviceStatus() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Shown.Status;
}

TDeviceTime TQEVControl::GetCurrentTime() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.Shown.Clock;
}

TClockReading TQEVControl::GetClockReading() {
  const std::uint32_t now = FClock.GetTickCount();
  std::lock_guard<std::mutex> lock(FCache.Lock);
  const TDeviceValues& shown = FCache.Shown;
  TClockReading reading;
  reading.Read = shown.ClockRead;
  reading.Time = shown.Clock;
  reading.PcTime = shown.ClockPcTime;
  reading.AgeMs = static_cast<std::uint32_t>(now - shown.ClockTick);
  reading.Connection = shown.ClockConnection;
  return reading;
}

std::int32_t TQEVControl::GetTvPowerState() {
  std::lock_guard<std::mutex> lock(FCache.Lock);
  return FCache.TvPowerState;
}

std::uint32_t TQEVControl::GetConnectionCount() const { return FSession.ConnectionCount(); }

// ---- Worker ----

// Each pass ends with one wait: none after a pass that did work, so that a request posted
// meanwhile is taken at once; otherwise until a request is posted, the lost port's next retry
// is due, or the stop.
void TQEVControl::Execute() {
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
    FClock.Await(Wakeup(), waitMs);
  }
}

void TQEVControl::Terminating() { FSession.Interrupt(); }

void TQEVControl::Run(TPostedRequest& Request) {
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
