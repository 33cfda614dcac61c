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
#include "link/port_info.h"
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

// The identity of a request the controller took: an edit (a day, the CEC pair), or a clock
// sync or television command. Ids count up from 1 over the controller's life; 0 is none.
using TEditId = std::uint32_t;
inline constexpr TEditId kNoEdit = 0;

// What became of a taken request. Every id starts as erPending and ends in exactly one of the
// others, which never changes again.
enum TEditResult : std::uint8_t {
  erPending = 0,
  // The device acknowledged it (a television state: answered), or, for an edit whose
  // acknowledgement was lost, the read-back shows that the device holds it.
  erStored = 1,
  // No acknowledgement came, and the device does not show that it holds the edit. When the
  // read-back failed too, the setting is unconfirmed (see GetUnconfirmed) until read again.
  erNotAcknowledged = 2,
  // The connection ended before the request was sent: the device never got it.
  erDropped = 3,
  // Sent, and the connection ended before the device acknowledged it: the device may hold it.
  erCutOff = 4,
};

// How a request method received a request.
enum TTake : std::uint8_t {
  tkTaken = 0,      // posted; the ticket's id follows it to its outcome
  tkUnchanged = 1,  // an edit equal to the device's value, with no edit waiting: no write
  tkBusy = 2,       // another request waits for the worker; nothing changed, try later
  tkNotConnected = 3,
  tkOldConnection = 4,  // made for a connection that has ended since the caller looked
  tkInvalid = 5,        // a day outside 0..6
};

struct TTicket {
  TTake Take = tkNotConnected;
  TEditId Id = kNoEdit;
  bool Taken() const { return Take == tkTaken; }
};

// A week write: one id for each day that is an edit (it differs from what the day shows, or
// equals an edit still waiting); the other days are written with their device value, unnamed.
struct TWeekTicket {
  TTake Take = tkNotConnected;
  std::array<TEditId, 7> Days{};
  bool Taken() const { return Take == tkTaken; }
};

// Settings whose device value is unknown: a write of them went unacknowledged and its
// read-back failed too, so the device may hold either value. The cache keeps the value from
// before; the next refresh reads these again, and a successful read confirms them.
struct TUnconfirmed {
  std::array<bool, 7> Days{};  // 0 Sunday .. 6 Saturday
  bool Cec = false;
  bool Any() const;
};

// The device's clock as last read: the time it gave, the PC's time when it gave it and how long
// ago that was, and the connection it was read on (a GetConnectionCount() value). Nothing is
// read before the first connection.
struct TClockReading {
  bool Read = false;
  TDeviceTime Time;
  TCalendarTime PcTime;
  std::uint32_t AgeMs = 0;
  std::uint32_t Connection = 0;
};

// The device controller: a worker thread that owns the serial port and is the only code that
// talks to the device. The window posts one request at a time and reads the cache; no public
// method waits for the device.
class TQEVControl : public TWorkerThread {
 public:
  // Describer tells the USB identity of a port, which a lost device must show again to be
  // connected by the retry.
  explicit TQEVControl(bool CreateSuspended, TPortLister Lister = SystemPortList,
                       TClock* Clock = nullptr, TPortDescriber Describer = SystemPortInfo);
  ~TQEVControl() override;  // Terminate, wait for the worker, then release the port

  // Requests. Connect and StartSearch return false, changing nothing, while another request
  // waits for the worker; a connect or search posted while the connection is lost starts
  // within a second (the retry on the lost port gives way).
  bool Connect(const std::string& PortName);
  bool StartSearch();
  bool RequestRefresh();
  // Requests to the device. Connection names the connection the caller saw (its
  // GetConnectionCount()); a request made for an earlier one is refused. A taken request has
  // an id whose outcome GetOutcome tells. Day indexes and week positions are 0 Sunday ..
  // 6 Saturday; an edit equal to one still waiting is taken as an edit of its own.
  TTicket RequestTimeSync(std::uint32_t Connection);
  TTicket SetCecParams(const TCecParams& Params, std::uint32_t Connection);
  TTicket SetOnOffTime(const TScheduleDay& Day, std::uint32_t Connection);
  TWeekTicket SetOnOffTimes(const std::array<TScheduleDay, 7>& Week, std::uint32_t Connection);
  TTicket TvPowerOn(std::uint32_t Connection);
  TTicket TvPowerOff(std::uint32_t Connection);
  // Its answer goes to GetTvPowerState, which a new connection resets to kTvStateNotAsked.
  TTicket RequestTvPowerState(std::uint32_t Connection);
  // True when no request waits for the worker, so a request posted now is taken (as long as
  // the connection holds); only the posting thread makes it false.
  bool MailboxFree() const;
  // How many requests have been posted, and up to which of them the worker has finished its
  // work: a request is done once RequestsDone() reaches the RequestsPosted() that the posting
  // thread read just after the request was taken.
  std::uint64_t RequestsPosted() const;
  std::uint64_t RequestsDone() const;
  // The outcome of a taken request; an id this controller never gave reads erDropped.
  TEditResult GetOutcome(TEditId Id);
  // The request whose transaction the device has not answered and that is being sent again,
  // or kNoEdit.
  TEditId GetRetriedRequest() const;

  // State and cache.
  TConnectionState GetState();
  std::string GetDeviceName();
  std::string GetPortName();
  TCecParams GetCecParams();
  void GetOnOffTimes(std::array<TScheduleDay, 7>& Times);
  TDeviceStatus GetDeviceStatus();
  TDeviceTime GetCurrentTime();
  TClockReading GetClockReading();
  // The television's state as the device last reported it (a TTvPowerState), or
  // kTvStateNotAsked.
  std::int32_t GetTvPowerState();
  TUnconfirmed GetUnconfirmed();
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

  // Device transactions, on the worker only; each true when the device's reply was accepted.
  bool Ping();
  bool ReadDeviceId();
  bool ReadDeviceStatus();
  bool ReadCecParams();
  bool ReadOnOffTime(std::uint8_t Day);
  bool ReadCurrentTime();
  bool WriteCurrentTime(const TCalendarTime& Time);
  bool WriteCecParams(const TCecParams& Params);
  bool WriteOnOffTime(const TScheduleDay& Record);
  bool WriteTvPower(std::uint8_t PowerOn);
  bool ReadTvPowerState();
  void WaitMs(std::uint32_t Ms);
  // Every transaction runs through here: it counts the attempts (FAttempts), and tells that the
  // request FWorkingOn is tried again.
  bool Exchange(const TExchangeShape& Shape, const TExchange::TBuild& Build,
                const TExchange::TTake& Take);

  // A taken edit: its id (kNoEdit for a week's day that is no edit) and what it sends.
  struct TDayEdit {
    TEditId Id = kNoEdit;
    TScheduleDay Record;
  };
  struct TCecEdit {
    TEditId Id = kNoEdit;
    TCecParams Record;
  };

  // Taking requests, on the window's thread under FCacheLock.
  TTake Refusal(std::uint32_t Connection) const;
  TEditId NewId();
  TTicket PostRequest(TControlCommand Command, std::uint32_t Connection);

  // Edits on their way to the device, on the worker only: writing them, and settling each
  // id's outcome and what the cache shows.
  void WriteDays(const std::vector<TDayEdit>& Edits);
  void WriteCec(const TCecEdit& Edit);
  void RunRequest(TControlCommand Command, TEditId Id);
  bool Settled(TEditId Id, TEditResult Result);
  TEditResult Unanswered(bool Sent);
  void SettleDay(const TDayEdit& Edit, bool Acknowledged, bool ReadBack, bool Sent);
  void SettleCec(const TCecEdit& Edit, bool Acknowledged, bool ReadBack, bool Sent);
  void ReadUnconfirmed();

  // Connection work, on the worker only.
  std::string CurrentPortName();
  bool PortExists(const std::string& PortName);
  void FillPortList();
  bool OpenPort(const std::string& PortName);
  void NoteOpenError(const TOpenError& Error);
  bool ReadAll();
  // Expected, when given, is the name the device must give for its identification.
  bool ConnectionChain(const std::string& PortName, const std::string* Expected = nullptr);
  void EndStage(bool Commit);
  bool SameUsbDevice(const std::string& PortName);
  void RunConnect();
  void RunSearch();
  void Connected();

  // Noticing that the device went away, and looking for it again, on the worker only.
  void RunCommand(TControlCommand Command);
  void RunRefresh();
  std::uint32_t SilentMs();
  bool DeviceGone();
  bool SilenceOverLimit();
  bool Stopping();
  bool RetryGivesWay() const;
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
  TPortDescriber FDescriber;

  std::atomic<TConnectionState> FState{stDisconnected};
  std::atomic<std::uint32_t> FConnectionCount{0};
  TComPort FPort;
  std::atomic<TControlCommand> FCommand{ctlIdle};
  std::atomic<std::uint64_t> FPosted{0};
  std::atomic<std::uint64_t> FDone{0};
  // What the posted command carries, written under FCacheLock before the post and taken by
  // the worker before the reset (FPortName shows a connect's port at once): the port of a connect,
  // the edits of a write, the id of another device request. A connection loss drops what was not
  // taken.
  std::string FPostedPort;
  std::vector<TDayEdit> FPostedDays;
  std::optional<TCecEdit> FPostedCec;
  TEditId FPostedId = kNoEdit;

  // What is read from one device. A connection reads into a stage of its own, which becomes
  // what is shown only once its chain has succeeded, so that what is shown is one device's.
  struct TDeviceValues {
    std::string Name = "?";
    TDeviceStatus Status;
    TCecParams Cec;
    std::array<TScheduleDay, 7> Times{};
    TDeviceTime Clock;
    bool ClockRead = false;
    TCalendarTime ClockPcTime;
    std::uint32_t ClockTick = 0;
    std::uint32_t ClockConnection = 0;
  };
  // Under FCacheLock: where the worker's reads go.
  TDeviceValues& Target() { return FStaging ? FStage : FShown; }

  // The cache, shared with the window's thread under FCacheLock.
  TDeviceValues FShown;
  TDeviceValues FStage;
  bool FStaging = false;
  std::string FPortName;
  TOpenError FOpenError;
  std::int32_t FTvPowerState = kTvStateNotAsked;
  // The latest taken edit of each setting while its outcome is pending. They are kept apart
  // from the values read from the device, so that a read-back cannot undo an edit still
  // waiting to be sent, and a write the device never took leaves the cache as it was. The
  // accessors show the device's values with these on top.
  std::optional<TCecEdit> FLatestCec;
  std::array<std::optional<TDayEdit>, 7> FLatestDays;
  // Every id's outcome, at index id - 1.
  std::vector<TEditResult> FOutcomes;
  TUnconfirmed FUnconfirmed;
  std::mutex FCacheLock;

  // The worker's alone while it runs.
  std::vector<std::string> FPortList;
  // Time spent on device commands in which the device answered nothing, up to the last command;
  // and, while a command runs, since when it counts and how many replies had been accepted by
  // then. Idle time between commands does not count.
  std::uint32_t FSilentMs = 0;
  bool FActive = false;
  std::uint32_t FActiveStart = 0;
  std::uint64_t FActiveAccepted = 0;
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
