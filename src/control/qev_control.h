#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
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
inline constexpr std::uint8_t stConnected = 1;
inline constexpr std::uint8_t stDisconnected = 2;
inline constexpr std::uint8_t stConnecting = 3;
inline constexpr std::uint8_t stConnectError = 4;
inline constexpr std::uint8_t stNotFound = 5;
inline constexpr std::uint8_t stSearching = 6;

// Commands of the one-slot mailbox.
inline constexpr std::uint8_t ctlIdle = 0;
inline constexpr std::uint8_t ctlConnect = 1;
inline constexpr std::uint8_t ctlSearch = 2;
inline constexpr std::uint8_t ctlRefresh = 3;
inline constexpr std::uint8_t ctlSyncTime = 4;
inline constexpr std::uint8_t ctlWriteCec = 5;
inline constexpr std::uint8_t ctlWriteDay = 6;
inline constexpr std::uint8_t ctlWriteWeek = 7;
inline constexpr std::uint8_t ctlTvOn = 8;
inline constexpr std::uint8_t ctlTvOff = 9;
inline constexpr std::uint8_t ctlTvPowerState = 10;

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

  // State and cache.
  std::uint8_t GetState();
  std::string GetStateText();
  std::string GetDeviceName();
  std::string GetPortName();
  TGetCecParamsResponsePacketData GetCecParams();
  void GetOnOffTimes(std::array<TGetOnOffTimeResponsePacketData, 7>& Times);
  TGetDeviceStatusResponsePacketData GetDeviceStatus();
  TGetCurrentTimeResponsePacketData GetCurrentTime();
  std::string GetTvPowerStateText();
  // How many connections or searches have succeeded so far. A reconnect can pass through
  // stConnecting and back to stConnected between two looks at the state; the count still
  // tells the window that the device behind the port may be another one.
  std::uint32_t GetConnectionCount() const;

 protected:
  void Execute() override;

 private:
  // The controller's port as the byte stream of the exchange.
  class TPortLink final : public TByteLink {
   public:
    explicit TPortLink(TComPort& Port) : FPort(Port) {}
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int32_t Read(void* Buffer, std::int32_t Count) override;

   private:
    TComPort& FPort;
  };

  // Device transactions, on the worker only; each true when the device's reply was accepted.
  bool Ping();
  bool ReadDeviceId();
  bool ReadDeviceStatus();
  bool ReadCecParams();
  bool ReadOnOffTime(std::uint8_t Day);
  bool ReadCurrentTime();
  bool WriteCurrentTime(const TCalendarTime& Time);
  bool WriteCecParams(const TGetCecParamsResponsePacketData& Params);
  bool WriteOnOffTime(std::uint8_t Day);
  bool WriteTvPower(std::uint8_t PowerOn);
  bool ReadTvPowerState();
  void WaitMs(std::uint32_t Ms);

  // Connection work, on the worker only.
  bool PortExists(const std::string& PortName);
  void FillPortList();
  bool OpenPort();
  bool ReadAll();
  bool ConnectionChain();
  void RunConnect();
  void RunSearch();

  // The mailbox: the window posts into it when empty, the worker empties it.
  bool GuardA() const;
  bool GuardB() const;
  void Post(std::uint8_t Command);
  void ResetCommand();

  TPortLister FLister;
  TClock& FClock;

  std::atomic<std::uint8_t> FState{stDisconnected};
  std::atomic<std::uint32_t> FConnectionCount{0};
  TComPort FPort;
  std::atomic<std::uint8_t> FCommand{ctlIdle};
  // Written by the window before it posts ctlWriteDay; the worker takes it before the reset.
  std::int32_t FDayIndex = 0;

  // The cache, shared with the window's thread under FCacheLock.
  std::string FDeviceName = "?";
  std::string FPortName;
  TGetDeviceStatusResponsePacketData FDeviceStatus;
  TGetCecParamsResponsePacketData FCecParams;
  std::array<TGetOnOffTimeResponsePacketData, 7> FOnOffTimes{};
  TGetCurrentTimeResponsePacketData FCurrentTime;
  std::int32_t FTvPowerState = -1;
  std::mutex FCacheLock;

  // The worker's alone while it runs.
  std::vector<std::string> FPortList;
  TPortLink FLink{FPort};
  TExchange FExchange;
};

}  // namespace qev
