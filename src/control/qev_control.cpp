#include "control/qev_control.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qev {

namespace {

constexpr std::int32_t kBaudRate = 38400;
constexpr std::int32_t kOpenAttempts = 5;
constexpr std::uint32_t kOpenWaitMs = 500;
constexpr std::uint32_t kLoopSleepMs = 10;
// Refreshing this long without any answer means the device is gone.
constexpr std::uint32_t kSilenceLimitMs = 10'000;
// How often a lost device is looked for on its port.
constexpr std::uint32_t kRetryEveryMs = 1000;

bool IsDeviceCommand(TControlCommand Command) {
  return Command >= ctlRefresh && Command <= ctlTvPowerState;
}

TPktContainer Payload(const TQcrPacketData& Record) { return TQevCecRtcPacket(Record); }

// The set-clock request for a local date and time; the milliseconds are dropped and the day of
// the week is that of the date.
TSetCurrentTimePacketData SplitTime(const TCalendarTime& Time) {
  namespace chr = std::chrono;
  const chr::year_month_day date{chr::year(Time.Year),
                                 chr::month(static_cast<unsigned>(Time.Month)),
                                 chr::day(static_cast<unsigned>(Time.Day))};
  TSetCurrentTimePacketData d(cmdSetCurrentTime);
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

// The eight schedule fields that the window edits and the device stores; DayOfWeek is not one.
template <typename TFrom, typename TTo>
void CopyTimes(const TFrom& From, TTo& To) {
  To.OnEnabled = From.OnEnabled;
  To.OnSecond = From.OnSecond;
  To.OnMinute = From.OnMinute;
  To.OnHour = From.OnHour;
  To.OffEnabled = From.OffEnabled;
  To.OffSecond = From.OffSecond;
  To.OffMinute = From.OffMinute;
  To.OffHour = From.OffHour;
}

template <typename TA, typename TB>
bool SameTimes(const TA& A, const TB& B) {
  return A.OnEnabled == B.OnEnabled && A.OnSecond == B.OnSecond && A.OnMinute == B.OnMinute &&
         A.OnHour == B.OnHour && A.OffEnabled == B.OffEnabled && A.OffSecond == B.OffSecond &&
         A.OffMinute == B.OffMinute && A.OffHour == B.OffHour;
}

// Takes a schedule edit of one day unless it equals what the day shows: the edit still waiting
// to be sent, or else the device's record.
template <typename TEdit>
bool TakeEdit(const TEdit& Edit, const TGetOnOffTimeResponsePacketData& Cached,
              std::optional<TSetOnOffTimePacketData>& Unsent) {
  if (Unsent ? SameTimes(Edit, *Unsent) : SameTimes(Edit, Cached)) return false;
  TSetOnOffTimePacketData record(cmdSetOnOffTime);
  CopyTimes(Edit, record);
  Unsent = record;
  return true;
}

template <typename TA, typename TB>
bool SameCecParams(const TA& A, const TB& B) {
  return A.LogicalAddress == B.LogicalAddress && A.HdmiInput == B.HdmiInput;
}

template <typename TFrom>
TSetCecParamsPacketData CecParamsRecord(const TFrom& From) {
  TSetCecParamsPacketData record(cmdSetCecParams);
  record.LogicalAddress = From.LogicalAddress;
  record.HdmiInput = From.HdmiInput;
  return record;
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
  return PortPathPrefix + PortName;
}

}  // namespace

std::int32_t TQEVControl::TPortLink::Write(const void* Buffer, std::int32_t Count) {
  return Note(FPort.Write(Buffer, Count));
}

std::int32_t TQEVControl::TPortLink::Read(void* Buffer, std::int32_t Count) {
  return Note(FPort.Read(Buffer, Count));
}

std::int32_t TQEVControl::TPortLink::Note(std::int32_t Result) {
  if (Result == kPortFailed) FFailed = true;
  return Result;
}

TQEVControl::TQEVControl(bool CreateSuspended, TPortLister Lister, TClock* Clock)
    : FLister(std::move(Lister)),
      FClock(Clock != nullptr ? *Clock : RealClock()),
      FExchange(
          FLink, FClock, [this] { return Terminated(); }, [this] { return DeviceGone(); }) {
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

void TQEVControl::Post(TControlCommand Command) {
  FCommand.store(Command, std::memory_order_release);
}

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
  }
  Post(ctlConnect);
  return true;
}

bool TQEVControl::RequestRefresh() {
  if (!GuardB()) return false;
  Post(ctlRefresh);
  return true;
}

bool TQEVControl::RequestTimeSync() {
  if (!GuardB()) return false;
  Post(ctlSyncTime);
  return true;
}

bool TQEVControl::SetCecParams(const TSetCecParamsPacketData& Params) {
  if (!GuardB()) return false;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    const TSetCecParamsPacketData shown = FUnsentCecParams.value_or(CecParamsRecord(FCecParams));
    if (SameCecParams(Params, shown)) return false;
    FUnsentCecParams = CecParamsRecord(Params);
  }
  Post(ctlWriteCec);
  return true;
}

bool TQEVControl::SetOnOffTime(const TSetOnOffTimePacketData& Day) {
  if (!GuardB()) return false;
  if (Day.DayOfWeek >= FOnOffTimes.size()) return false;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    if (!TakeEdit(Day, FOnOffTimes[Day.DayOfWeek], FUnsentOnOffTimes[Day.DayOfWeek])) {
      return false;
    }
  }
  FDayIndex = Day.DayOfWeek;
  Post(ctlWriteDay);
  return true;
}

bool TQEVControl::SetOnOffTimes(const std::array<TGetOnOffTimeResponsePacketData, 7>& Week) {
  if (!GuardB()) return false;
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    for (std::size_t d = 0; d < Week.size(); ++d) {
      if (TakeEdit(Week[d], FOnOffTimes[d], FUnsentOnOffTimes[d])) changed = true;
    }
  }
  if (changed) Post(ctlWriteWeek);
  return changed;
}

bool TQEVControl::TvPowerOn() {
  if (!GuardB()) return false;
  Post(ctlTvOn);
  return true;
}

bool TQEVControl::TvPowerOff() {
  if (!GuardB()) return false;
  Post(ctlTvOff);
  return true;
}

bool TQEVControl::RequestTvPowerState() {
  if (!GuardB()) return false;
  Post(ctlTvPowerState);
  return true;
}

// ---- State and cache (window's thread) ----

TConnectionState TQEVControl::GetState() { return FState.load(); }

std::string TQEVControl::GetStateText() {
  switch (FState.load()) {
    case stConnected:
      return "Установлено соединение с устройством";
    case stDisconnected:
      return "Нет подключения к устройству";
    case stConnecting:
      return "Установка соединения с устройством";
    case stConnectError: {
      std::string text = "Произошла ошибка при подключении к устройству";
      const std::string reason = OpenFailureText(GetOpenError());
      return reason.empty() ? text : text + ": " + reason;
    }
    case stNotFound:
      return "Устройство не найдено";
    case stSearching: {
      std::lock_guard<std::mutex> lock(FCacheLock);
      return "Автоматический поиск устройства (" + FPortName + ")";
    }
    case stConnectionLost:
      return "Связь с устройством потеряна";
    default:
      return std::string();
  }
}

TOpenError TQEVControl::GetOpenError() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FOpenError;
}

std::string TQEVControl::GetDeviceName() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FDeviceName;
}

std::string TQEVControl::GetPortName() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FPortName;
}

TGetCecParamsResponsePacketData TQEVControl::GetCecParams() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  TGetCecParamsResponsePacketData params = FCecParams;
  if (FUnsentCecParams) {
    params.LogicalAddress = FUnsentCecParams->LogicalAddress;
    params.HdmiInput = FUnsentCecParams->HdmiInput;
  }
  return params;
}

void TQEVControl::GetOnOffTimes(std::array<TGetOnOffTimeResponsePacketData, 7>& Times) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  Times = FOnOffTimes;
  for (std::size_t d = 0; d < Times.size(); ++d) {
    if (FUnsentOnOffTimes[d]) CopyTimes(*FUnsentOnOffTimes[d], Times[d]);
  }
}

TGetDeviceStatusResponsePacketData TQEVControl::GetDeviceStatus() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FDeviceStatus;
}

TGetCurrentTimeResponsePacketData TQEVControl::GetCurrentTime() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FCurrentTime;
}

std::string TQEVControl::GetTvPowerStateText() {
  std::int32_t state;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    state = FTvPowerState;
  }
  switch (state) {
    case kTvStateNotAsked:
      return "Неизвестно";
    case tvOn:
      return "Включен";
    case tvOff:
      return "Выключен";
    case tvSwitchingOn:
      return "В процессе включения";
    case tvSwitchingOff:
      return "В процессе выключения";
    case tvNoAnswer:
      return "Неизвестно (нет ответа)";
    default:
      return std::string();
  }
}

std::uint32_t TQEVControl::GetConnectionCount() const { return FConnectionCount.load(); }

// ---- Worker ----

void TQEVControl::ResetCommand() { FCommand.store(ctlIdle, std::memory_order_release); }

void TQEVControl::Execute() {
  while (!Terminated()) {
    const TControlCommand command = FCommand.load(std::memory_order_acquire);
    if (command == ctlIdle) {
      if (FState.load() == stConnectionLost) RetryLostPort();
    } else if (IsDeviceCommand(command) && FState.load() != stConnected) {
      // Posted just before the device went away: there is nobody to send it to.
      ResetCommand();
      DropUnsentEdits();
    } else {
      const std::uint64_t accepted = FExchange.Accepted();
      RunCommand(command);
      if (FExchange.Accepted() != accepted) FSilentMs = 0;
      if (IsDeviceCommand(command) && DeviceGone()) LoseConnection();
    }
    FClock.Sleep(kLoopSleepMs);
  }
}

// The commands that reset the mailbox before their work let the window post the next request
// while the work runs; the connection and television commands hold it until they end.
void TQEVControl::RunCommand(TControlCommand Command) {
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
    case ctlSyncTime: {
      ResetCommand();
      const TCalendarTime now = FClock.Now();
      WriteCurrentTime(now);
      ReadCurrentTime();
      break;
    }
    case ctlWriteCec: {
      ResetCommand();
      const TSetCecParamsPacketData params = CecParamsToSend();
      SettleCecParams(params, WriteCecParams(params));
      ReadCecParams();
      break;
    }
    case ctlWriteDay: {
      // Taken before the reset: afterwards the window may post the next day.
      const auto day = static_cast<std::uint8_t>(FDayIndex);
      ResetCommand();
      WriteOnOffTime(day);
      ReadOnOffTime(day);
      break;
    }
    case ctlWriteWeek:
      ResetCommand();
      for (std::uint8_t d = 0; d < 7; ++d) WriteOnOffTime(d);
      for (std::uint8_t d = 0; d < 7; ++d) ReadOnOffTime(d);
      break;
    case ctlTvOn:
      WriteTvPower(1);
      ResetCommand();
      break;
    case ctlTvOff:
      WriteTvPower(0);
      ResetCommand();
      break;
    case ctlTvPowerState:
      ReadTvPowerState();
      ResetCommand();
      break;
    default:
      break;
  }
}

// ---- Losing the device and finding it again (worker) ----

// A port that left the machine's list is gone without a word on the line. Otherwise the
// refresh's reads count towards the device's silence unless one of them is answered.
void TQEVControl::RunRefresh() {
  if (!PortExists(CurrentPortName())) {
    LoseConnection();
    return;
  }
  FRefreshStart = FClock.GetTickCount();
  FRefreshAccepted = FExchange.Accepted();
  FRefreshing = true;
  ReadCurrentTime();
  ReadDeviceStatus();
  FSilentMs = SilentMs();
  FRefreshing = false;
}

std::uint32_t TQEVControl::SilentMs() {
  if (!FRefreshing) return FSilentMs;
  if (FExchange.Accepted() != FRefreshAccepted) return 0;
  return FSilentMs + static_cast<std::uint32_t>(FClock.GetTickCount() - FRefreshStart);
}

bool TQEVControl::DeviceGone() { return FLink.Failed() || SilentMs() >= kSilenceLimitMs; }

// The state comes first: from then on the window's setters are refused, so no edit can be
// taken after the ones dropped here.
void TQEVControl::LoseConnection() {
  FState.store(stConnectionLost);
  FPort.Close();
  DropUnsentEdits();
  FSilentMs = 0;
  FLastRetryTick = FClock.GetTickCount();
}

void TQEVControl::DropUnsentEdits() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  FUnsentCecParams.reset();
  for (auto& day : FUnsentOnOffTimes) day.reset();
}

// Once a second: the same port, if the machine lists it again, through the whole connection
// chain, as on a first connection. Other ports are never tried.
void TQEVControl::RetryLostPort() {
  if (static_cast<std::uint32_t>(FClock.GetTickCount() - FLastRetryTick) < kRetryEveryMs) return;
  if (PortExists(CurrentPortName()) && ConnectionChain()) Connected();
  FLastRetryTick = FClock.GetTickCount();
}

// ---- Transactions (worker) ----

void TQEVControl::WaitMs(std::uint32_t Ms) { FExchange.WaitMs(Ms); }

bool TQEVControl::Ping() {
  return FExchange.Run(
      kPingShape, [] { return Payload(TQcrPacketData(cmdPing)); },
      [](TReply Reply) { return AcceptPingReply(Reply); });
}

bool TQEVControl::ReadDeviceId() {
  return FExchange.Run(
      kReadShape, [] { return Payload(TQcrPacketData(cmdGetDeviceId)); },
      [this](TReply Reply) {
        std::array<std::uint8_t, 4> nameBytes{};
        if (!DecodeDeviceIdReply(Reply, nameBytes)) return false;
        std::string name = DeviceNameFromIdBytes(nameBytes);
        std::lock_guard<std::mutex> lock(FCacheLock);
        FDeviceName = std::move(name);
        return true;
      });
}

bool TQEVControl::ReadDeviceStatus() {
  return FExchange.Run(
      kReadShape, [] { return Payload(TQcrPacketData(cmdGetDeviceStatus)); },
      [this](TReply Reply) {
        std::lock_guard<std::mutex> lock(FCacheLock);
        return DecodeDeviceStatusReply(Reply, FDeviceStatus);
      });
}

bool TQEVControl::ReadCecParams() {
  return FExchange.Run(
      kReadShape, [] { return Payload(TQcrPacketData(cmdGetCecParams)); },
      [this](TReply Reply) {
        std::lock_guard<std::mutex> lock(FCacheLock);
        return DecodeCecParamsReply(Reply, FCecParams);
      });
}

bool TQEVControl::ReadOnOffTime(std::uint8_t Day) {
  return FExchange.Run(
      kReadShape, [Day] { return Payload(TGetOnOffTimePacketData(cmdGetOnOffTime, Day)); },
      [this, Day](TReply Reply) {
        std::lock_guard<std::mutex> lock(FCacheLock);
        return DecodeOnOffTimeReply(Reply, FOnOffTimes[Day]);
      });
}

bool TQEVControl::ReadCurrentTime() {
  return FExchange.Run(
      kReadShape, [] { return Payload(TQcrPacketData(cmdGetCurrentTime)); },
      [this](TReply Reply) {
        std::lock_guard<std::mutex> lock(FCacheLock);
        return DecodeCurrentTimeReply(Reply, FCurrentTime);
      });
}

bool TQEVControl::WriteCurrentTime(const TCalendarTime& Time) {
  return FExchange.Run(
      kSetClockShape, [&Time] { return Payload(SplitTime(Time)); },
      [](TReply Reply) { return AcceptSetCurrentTimeReply(Reply); });
}

bool TQEVControl::WriteCecParams(const TSetCecParamsPacketData& Params) {
  return FExchange.Run(
      kWriteShape, [&Params] { return Payload(Params); },
      [](TReply Reply) { return AcceptSetCecParamsReply(Reply); });
}

// Sends the latest accepted edit of the day, or the cached record when none waits. The record
// is taken once, so that every attempt sends the same values and the outcome can be matched
// with the edit that was sent.
bool TQEVControl::WriteOnOffTime(std::uint8_t Day) {
  const TSetOnOffTimePacketData record = OnOffTimeToSend(Day);
  const bool acknowledged = FExchange.Run(
      kWriteShape, [&record] { return Payload(record); },
      [Day](TReply Reply) { return AcceptSetOnOffTimeReply(Reply, Day); });
  SettleOnOffTime(record, acknowledged);
  return acknowledged;
}

// ---- Edits on their way (worker) ----

TSetCecParamsPacketData TQEVControl::CecParamsToSend() {
  std::lock_guard<std::mutex> lock(FCacheLock);
  return FUnsentCecParams.value_or(CecParamsRecord(FCecParams));
}

// An acknowledged edit is what the device holds until the read-back says otherwise; an edit
// that was not acknowledged is dropped, so the cache goes on showing what the device had. An
// edit accepted while the write ran stays to be sent by the command posted with it.
void TQEVControl::SettleCecParams(const TSetCecParamsPacketData& Sent, bool Acknowledged) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  if (Acknowledged) {
    FCecParams.LogicalAddress = Sent.LogicalAddress;
    FCecParams.HdmiInput = Sent.HdmiInput;
  }
  if (FUnsentCecParams && SameCecParams(*FUnsentCecParams, Sent)) FUnsentCecParams.reset();
}

TSetOnOffTimePacketData TQEVControl::OnOffTimeToSend(std::uint8_t Day) {
  TSetOnOffTimePacketData record(cmdSetOnOffTime);
  std::lock_guard<std::mutex> lock(FCacheLock);
  if (FUnsentOnOffTimes[Day]) {
    CopyTimes(*FUnsentOnOffTimes[Day], record);
  } else {
    CopyTimes(FOnOffTimes[Day], record);
  }
  record.DayOfWeek = Day;
  return record;
}

void TQEVControl::SettleOnOffTime(const TSetOnOffTimePacketData& Sent, bool Acknowledged) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  if (Acknowledged) CopyTimes(Sent, FOnOffTimes[Sent.DayOfWeek]);
  std::optional<TSetOnOffTimePacketData>& unsent = FUnsentOnOffTimes[Sent.DayOfWeek];
  if (unsent && SameTimes(*unsent, Sent)) unsent.reset();
}

bool TQEVControl::WriteTvPower(std::uint8_t PowerOn) {
  return FExchange.Run(
      kWriteShape,
      [PowerOn] {
        TSetTvPowerPacketData d(cmdSetTvPower);
        d.PowerOn = PowerOn;
        return Payload(d);
      },
      [](TReply Reply) { return AcceptSetTvPowerReply(Reply); });
}

bool TQEVControl::ReadTvPowerState() {
  return FExchange.Run(
      kTvStateShape, [] { return Payload(TQcrPacketData(cmdGetTvPowerState)); },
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

bool TQEVControl::OpenPort() {
  const std::string portName = CurrentPortName();
  TOpenError error;
  error.Kind = TOpenFailure::NotFound;
  error.Port = portName;
  if (PortExists(portName)) {
    const std::string path = ListedPortPath(portName);
    for (std::int32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (Terminated()) break;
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

bool TQEVControl::ConnectionChain() { return OpenPort() && Ping() && ReadDeviceId() && ReadAll(); }

void TQEVControl::RunConnect() {
  FState.store(stConnecting);
  if (ConnectionChain()) {
    Connected();
  } else {
    FState.store(stConnectError);
  }
  ResetCommand();
}

void TQEVControl::Connected() {
  FSilentMs = 0;
  ++FConnectionCount;
  FState.store(stConnected);
}

void TQEVControl::RunSearch() {
  FState.store(stSearching);
  FillPortList();
  const std::size_t count = FPortList.size();
  const std::vector<std::string>& skipped = SearchSkippedPorts();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& entry = FPortList[i];
    {
      std::lock_guard<std::mutex> lock(FCacheLock);
      FPortName = entry;
    }
    if (std::find(skipped.begin(), skipped.end(), entry) != skipped.end()) continue;
    if (ConnectionChain()) {
      Connected();
      ResetCommand();
      return;
    }
  }
  FState.store(stNotFound);
  ResetCommand();
}

}  // namespace qev
