#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "control/worker_thread.h"
#include "link/clock.h"
#include "link/com_port.h"
#include "link/port_list.h"
#include "protocol/qcr_packets.h"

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

 protected:
  void Execute() override;

  // Everything below runs on the worker only.
 private:
  // TODO(controller): transactions, connection chain, search, cache members.
};

}  // namespace qev
