#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/exchange.h"
#include "control/worker_thread.h"
#include "link/clock.h"
#include "link/com_port.h"
#include "link/port_list.h"
#include "protocol/qcr_packets.h"

// <windows.h> defines GetCurrentTime as a macro, which would rename the accessor below in any
// file that includes both.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

namespace qev {

// Connection states.
enum TConnectionState : std::uint8_t {
  stConnected = 1,
  stDisconnected = 2,
  stConnecting = 3,
  stConnectError = 4,
  stNotFound = 5,
  stSearching = 6,
  // The device went away while connected; the worker looks for it on the same port.
  stConnectionLost = 7,
};

// Commands of the one-slot mailbox.
enum TControlCommand : std::uint8_t {
  ctlIdle = 0,
  ctlConnect = 1,
  ctlSearch = 2,
  ctlRefresh = 3,
  ctlSyncTime = 4,
  ctlWriteCec = 5,
  ctlWriteDay = 6,
  ctlWriteWeek = 7,
  ctlTvOn = 8,
  ctlTvOff = 9,
  ctlTvPowerState = 10,
};

// The cached television state before any answer: no state the device reports.
inline constexpr std::int32_t kTvStateNotAsked = -1;

// The device controller: a worker thread that owns the serial port and is the only code that
// talks to the device. The window posts one request at a time and reads the cache; no public
// method waits for the device.
class TQEVControl : public TWorkerThread {
 public:
  explicit TQEVControl(bool CreateSuspended, TPortLister Lister = SystemPortList,
                       TClock* Clock = nullptr);
  ~TQEVControl() override;  // Terminate, wait for the worker, then release the port

  // Requests; each returns false, changing nothing, when refused.
  bool Connect(const std::string& PortName);
  bool StartSearch();
  bool RequestRefresh();
  bool RequestTimeSync();
  bool SetCecParams(const TSetCecParamsPacketData& Params);
  bool SetOnOffTime(const TSetOnOffTimePacketData& Day);
  bool SetOnOffTimes(const std::array<TGetOnOffTimeResponsePacketData, 7>& Week);
  bool TvPowerOn();
  bool TvPowerOff();
  bool RequestTvPowerState();
  // True when no request waits for the worker, so a request posted now is taken (as long as
  // the connection holds); only the posting thread makes it false.
  bool MailboxFree() const;
  // How many requests have been posted, and up to which of them the worker has finished its
  // work: a request is done once RequestsDone() reaches the RequestsPosted() that the posting
  // thread read just after the request was taken.
  std::uint64_t RequestsPosted() const;
  std::uint64_t RequestsDone() const;

  // State and cache.
  TConnectionState GetState();
  std::string GetStateText();
  std::string GetDeviceName();
  std::string GetPortName();
  TGetCecParamsResponsePacketData GetCecParams();
  void GetOnOffTimes(std::array<TGetOnOffTimeResponsePacketData, 7>& Times);
  TGetDeviceStatusResponsePacketData GetDeviceStatus();
  TGetCurrentTimeResponsePacketData GetCurrentTime();
  std::string GetTvPowerStateText();
  // The television's state as the device last reported it (a TTvPowerState), or
  // kTvStateNotAsked.
  std::int32_t GetTvPowerState();
  // How many connections or searches have succeeded so far. A reconnect can pass through
  // stConnecting and back to stConnected between two looks at the state; the count still
  // tells the window that the device behind the port may be another one.
  std::uint32_t GetConnectionCount() const;
  // Why the port of the last connect or search step did not open; Kind is None when it opened
  // (a connection can still fail after that: nothing answered).
  TOpenError GetOpenError();

 protected:
  void Execute() override;
  void Terminating() override;

 private:
  // The controller's port as the byte stream of the exchange.
  class TPortLink final : public TByteLink {
   public:
    explicit TPortLink(TComPort& Port) : FPort(Port) {}
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t ReadFrame(void* Buffer, std::int32_t Count) override;
    // True once a read or write failed in the system since the port was last opened: after
    // an unplug every further call fails too.
    bool Failed() const { return FFailed; }
    void ClearFailure() { FFailed = false; }

   private:
    std::int32_t Note(std::int32_t Result);

    TComPort& FPort;
    bool FFailed = false;
  };

  // Device transactions, on the worker only; each true when the device's reply was accepted.
  bool Ping();
  bool ReadDeviceId();
  bool ReadDeviceStatus();
  bool ReadCecParams();
  bool ReadOnOffTime(std::uint8_t Day);
  bool ReadCurrentTime();
  bool WriteCurrentTime(const TCalendarTime& Time);
  bool WriteCecParams(const TSetCecParamsPacketData& Params);
  bool WriteOnOffTime(std::uint8_t Day);
  bool WriteTvPower(std::uint8_t PowerOn);
  bool ReadTvPowerState();
  void WaitMs(std::uint32_t Ms);

  // Edits on their way to the device, on the worker only: what a write sends, and what its
  // outcome does to the cache and to the edit that waits.
  TSetCecParamsPacketData CecParamsToSend();
  void SettleCecParams(const TSetCecParamsPacketData& Sent, bool Acknowledged);
  TSetOnOffTimePacketData OnOffTimeToSend(std::uint8_t Day);
  void SettleOnOffTime(const TSetOnOffTimePacketData& Sent, bool Acknowledged);

  // Connection work, on the worker only.
  std::string CurrentPortName();
  bool PortExists(const std::string& PortName);
  void FillPortList();
  bool OpenPort();
  void NoteOpenError(const TOpenError& Error);
  bool ReadAll();
  bool ConnectionChain();
  void RunConnect();
  void RunSearch();
  void Connected();

  // Noticing that the device went away, and looking for it again, on the worker only.
  void RunCommand(TControlCommand Command);
  void RunRefresh();
  std::uint32_t SilentMs();
  bool DeviceGone();
  void LoseConnection();
  void DropUnsentEdits();
  std::uint32_t RetryLostPort();

  // The mailbox: the window posts into it when empty, the worker empties it.
  bool GuardA() const;
  bool GuardB() const;
  void Post(TControlCommand Command);
  void ResetCommand();

  TPortLister FLister;
  TClock& FClock;

  std::atomic<TConnectionState> FState{stDisconnected};
  std::atomic<std::uint32_t> FConnectionCount{0};
  TComPort FPort;
  std::atomic<TControlCommand> FCommand{ctlIdle};
  std::atomic<std::uint64_t> FPosted{0};
  std::atomic<std::uint64_t> FDone{0};
  // Written by the window before it posts ctlWriteDay; the worker takes it before the reset.
  std::int32_t FDayIndex = 0;

  // The cache, shared with the window's thread under FCacheLock.
  std::string FDeviceName = "?";
  std::string FPortName;
  TOpenError FOpenError;
  TGetDeviceStatusResponsePacketData FDeviceStatus;
  TGetCecParamsResponsePacketData FCecParams;
  std::array<TGetOnOffTimeResponsePacketData, 7> FOnOffTimes{};
  TGetCurrentTimeResponsePacketData FCurrentTime;
  std::int32_t FTvPowerState = kTvStateNotAsked;
  // The latest accepted edits that the device has not acknowledged yet. They are kept apart
  // from the values read from the device, so that a read-back cannot undo an edit still
  // waiting to be sent, and a write the device never took leaves the cache as it was. The
  // accessors show the device's values with these on top.
  std::optional<TSetCecParamsPacketData> FUnsentCecParams;
  std::array<std::optional<TSetOnOffTimePacketData>, 7> FUnsentOnOffTimes;
  std::mutex FCacheLock;

  // The worker's alone while it runs.
  std::vector<std::string> FPortList;
  // Refreshing time in which the device answered nothing, up to the last refresh; and, while
  // a refresh runs, when it began and how many replies had been accepted by then.
  std::uint32_t FSilentMs = 0;
  bool FRefreshing = false;
  std::uint32_t FRefreshStart = 0;
  std::uint64_t FRefreshAccepted = 0;
  std::uint32_t FLastRetryTick = 0;
  TPortLink FLink{FPort};
  TExchange FExchange;
};

}  // namespace qev
