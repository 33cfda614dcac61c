#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/control_types.h"
#include "control/exchange.h"
#include "control/ledger.h"
#include "control/port_probe.h"
#include "link/clock.h"
#include "link/com_port.h"
#include "link/port_info.h"
#include "link/port_list.h"
#include "protocol/packets.h"

namespace qev {

// What is read from one device.
struct TDeviceValues {
  std::string Name = "?";
  TDeviceStatus Status;
  TCecParams Cec;
  TWeekTimes Times{};
  TDeviceTime Clock;
  bool ClockRead = false;
  TCalendarTime ClockPcTime;
  std::uint32_t ClockTick = 0;
  std::uint32_t ClockConnection = 0;
};

// What the worker learns of the device and of the requests, shared with the window's thread.
struct TCacheValues {
  // What is shown. A connection reads into a stage of its own, which becomes what is shown
  // only once its chain has succeeded, so that what is shown is one device's.
  TDeviceValues Shown;
  TDeviceValues Stage;
  bool Staging = false;
  // The port of the connection, or of the connect or search step under way.
  std::string PortName;
  TOpenError OpenError;
  // The ports of the last search, in the order it came to them.
  std::vector<TSearchEntry> SearchLog;
  std::int32_t TvPowerState = kTvStateNotAsked;
  TEditLedger Ledger;

  // Where the worker's reads go.
  TDeviceValues& Target() { return Staging ? Stage : Shown; }
};

// The cache's values behind their lock: they are reached only through an access, which holds
// the lock for as long as it lives.
class TDeviceCache {
 public:
  class TAccess {
   public:
    TCacheValues* operator->() const { return &FValues; }
    TCacheValues& operator*() const { return FValues; }

   private:
    friend class TDeviceCache;
    TAccess(std::mutex& Lock, TCacheValues& Values) : FHeld(Lock), FValues(Values) {}
    std::lock_guard<std::mutex> FHeld;
    TCacheValues& FValues;
  };
  TAccess Access() { return {FLock, FValues}; }

 private:
  std::mutex FLock;
  TCacheValues FValues;
};

// The device as the worker sees it: the serial port, every transaction over the exchange, the
// connection chain, the search, noticing that the device went away and looking for it again.
// On the worker only, but for the state, the connection count, the retried request and
// Interrupt.
class TDeviceSession {
 public:
  // Stopped tells that the worker is told to end; RequestWaits, that a request waits for the
  // worker, to which the retry on a lost port gives way; StateChanged is called, outside the
  // cache's lock, after each change of the state.
  TDeviceSession(TDeviceCache& Cache, TPortLister Lister, TClock& Clock, TPortDescriber Describer,
                 TWakeup& Stop, std::function<bool()> Stopped, std::function<bool()> RequestWaits,
                 std::function<void()> StateChanged);

  // Any thread.
  TConnectionState State() const { return FState.load(); }
  std::uint32_t ConnectionCount() const { return FConnectionCount.load(); }
  // The request whose transaction the device has not answered and that is being sent again,
  // or kNoEdit.
  TEditId RetriedRequest() const { return FRetried.load(); }
  // Ends a transfer in progress; for the thread that stops the worker.
  void Interrupt() { FPort.Interrupt(); }
  // Once the worker has ended.
  void ClosePort() { FPort.Close(); }

  // The requests.
  void RunConnect(const std::string& PortName);
  // Asks every port of the list at once. The connected port, else First when given, else the
  // port of the last connection, comes first in the order of preference; a connection whose
  // device answers stays as it is.
  void RunSearch(const std::string& First = {});
  void RunRefresh();
  void SyncTime(TEditId Id);
  void WriteCec(const TCecEdit& Edit);
  void WriteDays(const std::vector<TDayEdit>& Edits);
  void TvPower(TEditId Id, bool On);
  void ReadTvState(TEditId Id);

  // A request to the device runs between these two; the silence counts only meanwhile. The
  // end loses the connection when the device went away.
  void BeginDeviceWork();
  void EndDeviceWork();
  // A device request posted just before the device went away: there is nobody to send it to.
  void DropUnsentEdits();
  // While the connection is lost, once a second: the same port again. Gives how long the worker
  // may wait before the next retry is due.
  std::uint32_t RetryLostPort();

 private:
  // The controller's port as the byte stream of the exchange.
  class TPortLink final : public TByteLink {
   public:
    explicit TPortLink(TComPort& Port) : FPort(Port) {}
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t ReadFrame(void* Buffer, std::int32_t Count) override;
    void DiscardInput() override { FPort.DiscardInput(); }
    // True once a read or write failed in the system since the port was last opened: after
    // an unplug every further call fails too.
    bool Failed() const { return FFailed; }
    void ClearFailure() { FFailed = false; }

   private:
    std::int32_t Note(std::int32_t Result);

    TComPort& FPort;
    bool FFailed = false;
  };

  // Device transactions; each true when the device's reply was accepted.
  bool Ping();
  bool ReadDeviceId();
  bool ReadDeviceStatus();
  bool ReadCecParams();
  bool ReadOnOffTime(std::uint8_t Day);
  bool ReadCurrentTime();
  bool WriteCurrentTime();
  bool WriteCecParams(const TCecParams& Params);
  bool WriteOnOffTime(const TScheduleDay& Record);
  bool WriteTvPower(std::uint8_t PowerOn);
  bool ReadTvPowerState();
  void WaitMs(std::uint32_t Ms);
  // Every transaction runs through here: it counts the attempts (FAttempts), and tells that the
  // request FWorkingOn is tried again.
  bool Exchange(const TExchangeShape& Shape, const TExchange::TBuild& Build,
                const TExchange::TJudge& Judge);
  // How a request's transactions ended; whether the device is gone is asked only when it was
  // not acknowledged.
  TWriteEnd EndOf(bool Acknowledged, bool Sent, bool ReadBack);
  void ReadUnconfirmed();
  // A read-back: Read, and Read once more when Holds says the device does not hold what was
  // written, as a reply to a read from before the write would tell; the second read is the
  // device's answer. True when the first read was answered.
  bool ReadBack(const std::function<bool()>& Read, const std::function<bool()>& Holds);
  bool ReadBackDay(const TDayEdit& Edit);
  bool ReadBackCec(const TCecEdit& Edit);
  // Whether the clock as last read holds the PC's time at that read.
  bool ClockHoldsPcTime();

  // Connection work.
  void SetState(TConnectionState State);
  std::string CurrentPortName();
  bool PortExists(const std::string& PortName);
  // PortName when the list holds it, else where it leads as a link when the list holds that;
  // empty when neither.
  std::string ListedName(const std::string& PortName);
  bool OpenPort(const std::string& PortName);
  void NoteOpenError(const TOpenError& Error);
  bool ReadAll();
  // Expected, when given, is the name the device must give for its identification.
  bool ConnectionChain(const std::string& PortName, const std::string* Expected = nullptr);
  void BeginStage();
  void EndStage(bool Commit);
  // The search's order of preference for the ports of Paths (the lower the earlier), the
  // first being Preferred.
  std::vector<TProbeTarget> SearchTargets(const std::vector<std::string>& Paths,
                                          const std::string& Preferred);
  // After the probes: the log in the list's order and the error to show.
  void NoteSearch(const std::vector<std::string>& Paths, const std::vector<TProbeTarget>& Targets,
                  const std::vector<TProbeOutcome>& Outcomes);
  // The rest of the connection chain on the port a search found, which answered as Name.
  bool FinishSearchChain(const std::string& Path, const std::string& Name);
  bool SameUsbDevice(const std::string& PortName);
  void Connected();

  // Noticing that the device went away.
  std::uint32_t SilentMs();
  bool DeviceGone();
  bool SilenceOverLimit();
  bool Stopping();
  bool RetryGivesWay() const;
  void LoseConnection();

  TDeviceCache& FCache;
  TPortLister FLister;
  TClock& FClock;
  TPortDescriber FDescriber;
  std::function<bool()> FStopped;
  std::function<bool()> FRequestWaits;
  std::function<void()> FStateChanged;

  std::atomic<TConnectionState> FState{stDisconnected};
  std::atomic<std::uint32_t> FConnectionCount{0};
  TComPort FPort;
  // Time spent on device commands in which the device answered nothing, up to the last command;
  // and, while a command runs, since when it counts and how many replies had been accepted by
  // then. Idle time between commands does not count.
  std::uint32_t FSilentMs = 0;
  bool FActive = false;
  std::uint32_t FActiveStart = 0;
  std::uint64_t FActiveAccepted = 0;
  std::uint64_t FActiveWaited = 0;
  // The exchange during which the silence passed its limit, until a reply is accepted.
  std::optional<std::uint64_t> FRunAtLimit;
  // The request the worker is on, the attempts of the last transaction, and the request being
  // sent again (read by the window).
  TEditId FWorkingOn = kNoEdit;
  std::int32_t FAttempts = 0;
  std::atomic<TEditId> FRetried{kNoEdit};
  // The lost device's name and USB identity, which the retry requires.
  std::string FLostName;
  TPortInfo FConnectedPort;
  std::uint32_t FLastRetryTick = 0;
  // The port the connection was lost on, which the retry looks for.
  std::string FLostPortName;
  // True while the retry on a lost port runs: a posted connect or search ends it early.
  bool FRetrying = false;
  TPortLink FLink{FPort};
  TExchange FExchange;
};

}  // namespace qev
