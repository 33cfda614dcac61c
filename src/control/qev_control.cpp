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

// The path that is opened for a listed name: the prefix followed by the listed entry that the
// name was matched with. A port path stays as it is; a bare name gets the prefix, so that it
// never opens a file of the same name in the current directory.
std::string ListedPortPath(const std::string& PortName) {
  if (PortName.find(PortPathPrefix) != std::string::npos) {
    return PortPathPrefix + PortName.substr(PortPathPrefix.size());
  }
  return PortPathPrefix + PortName;
}

}  // namespace

std::int32_t TQEVControl::TPortLink::Write(const void* Buffer, std::int32_t Count) {
  return FPort.Write(Buffer, Count);
}

std::int32_t TQEVControl::TPortLink::Read(void* Buffer, std::int32_t Count) {
  return FPort.Read(Buffer, Count);
}

TQEVControl::TQEVControl(bool CreateSuspended, TPortLister Lister, TClock* Clock)
    : FLister(std::move(Lister)),
      FClock(Clock != nullptr ? *Clock : RealClock()),
      FExchange(FLink, FClock, [this] { return Terminated(); }) {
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

bool TQEVControl::GuardB() const { return FState.load() == stConnected && GuardA(); }

void TQEVControl::Post(std::uint8_t Command) { FCommand.store(Command, std::memory_order_release); }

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
    if (Params.LogicalAddress == FCecParams.LogicalAddress &&
        Params.HdmiInput == FCecParams.HdmiInput) {
      return false;
    }
    FCecParams.LogicalAddress = Params.LogicalAddress;
    FCecParams.HdmiInput = Params.HdmiInput;
  }
  Post(ctlWriteCec);
  return true;
}

bool TQEVControl::SetOnOffTime(const TSetOnOffTimePacketData& Day) {
  if (!GuardB()) return false;
  if (Day.DayOfWeek >= FOnOffTimes.size()) return false;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    TGetOnOffTimeResponsePacketData& cached = FOnOffTimes[Day.DayOfWeek];
    if (SameTimes(Day, cached)) return false;
    CopyTimes(Day, cached);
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
      if (!SameTimes(Week[d], FOnOffTimes[d])) {
        CopyTimes(Week[d], FOnOffTimes[d]);
        changed = true;
      }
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

std::uint8_t TQEVControl::GetState() { return FState.load(); }

std::string TQEVControl::GetStateText() {
  switch (FState.load()) {
    case stConnected:
      return "Установлено соединение с устройством";
    case stDisconnected:
      return "Нет подключения к устройству";
    case stConnecting:
      return "Установка соединения с устройством";
    case stConnectError:
      return "Произошла ошибка при подключении к устройству";
    case stNotFound:
      return "Устройство не найдено";
    case stSearching: {
      std::lock_guard<std::mutex> lock(FCacheLock);
      return "Автоматический поиск устройства (" + FPortName + ")";
    }
    default:
      return std::string();
  }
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
  return FCecParams;
}

void TQEVControl::GetOnOffTimes(std::array<TGetOnOffTimeResponsePacketData, 7>& Times) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  Times = FOnOffTimes;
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
    case -1:
      return "Неизвестно";
    case 0:
      return "Включен";
    case 1:
      return "Выключен";
    case 2:
      return "В процессе включения";
    case 3:
      return "В процессе выключения";
    case 4:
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
    switch (FCommand.load(std::memory_order_acquire)) {
      case ctlConnect:
        RunConnect();
        break;
      case ctlSearch:
        RunSearch();
        break;
      case ctlRefresh:
        ResetCommand();
        ReadCurrentTime();
        ReadDeviceStatus();
        break;
      case ctlSyncTime: {
        ResetCommand();
        const TCalendarTime now = FClock.Now();
        WriteCurrentTime(now);
        ReadCurrentTime();
        break;
      }
      case ctlWriteCec:
        ResetCommand();
        WriteCecParams(FCecParams);
        ReadCecParams();
        break;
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
    FClock.Sleep(kLoopSleepMs);
  }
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
      kWriteShape, [&Time] { return Payload(SplitTime(Time)); },
      [](TReply Reply) { return AcceptSetCurrentTimeReply(Reply); });
}

bool TQEVControl::WriteCecParams(const TGetCecParamsResponsePacketData& Params) {
  return FExchange.Run(
      kWriteShape,
      [this, &Params] {
        TSetCecParamsPacketData d(cmdSetCecParams);
        std::lock_guard<std::mutex> lock(FCacheLock);
        d.LogicalAddress = Params.LogicalAddress;
        d.HdmiInput = Params.HdmiInput;
        return Payload(d);
      },
      [](TReply Reply) { return AcceptSetCecParamsReply(Reply); });
}

bool TQEVControl::WriteOnOffTime(std::uint8_t Day) {
  return FExchange.Run(
      kWriteShape,
      [this, Day] {
        TSetOnOffTimePacketData d(cmdSetOnOffTime);
        d.DayOfWeek = Day;
        {
          std::lock_guard<std::mutex> lock(FCacheLock);
          CopyTimes(FOnOffTimes[Day], d);
        }
        return Payload(d);
      },
      [Day](TReply Reply) { return AcceptSetOnOffTimeReply(Reply, Day); });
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

bool TQEVControl::OpenPort() {
  std::string portName;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    portName = FPortName;
  }
  if (PortExists(portName)) {
    const std::string path = ListedPortPath(portName);
    for (std::int32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (Terminated()) break;
      FPort.Close();
      if (FPort.Open(kBaudRate, path)) return true;
      WaitMs(kOpenWaitMs);
    }
  }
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
    ++FConnectionCount;
    FState.store(stConnected);
  } else {
    FState.store(stConnectError);
  }
  ResetCommand();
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
      ++FConnectionCount;
      FState.store(stConnected);
      ResetCommand();
      return;
    }
  }
  FState.store(stNotFound);
  ResetCommand();
}

}  // namespace qev
