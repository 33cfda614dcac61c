#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/control_types.h"
#include "link/port_info.h"
#include "link/port_list.h"

// <windows.h> defines GetCurrentTime as a macro, which would rename the accessor below in any
// file that includes both.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

namespace qev {

// The device controller: a worker thread that owns the serial port and is the only code that
// talks to the device. The window posts one request at a time and reads the cache; no public
// method waits for the device. The worker's loop takes the mailbox's request and runs it on the
// device session; the ledger keeps each request's outcome.
class TQEVControl {
 public:
  // Describer tells the USB identity of a port, which a lost device must show again to be
  // connected by the retry.
  explicit TQEVControl(TPortLister Lister = SystemPortList, TClock* Clock = nullptr,
                       TPortDescriber Describer = SystemPortInfo,
                       TWorkerStart Worker = TWorkerStart::Started);
  ~TQEVControl();  // Terminate, wait for the worker, then release the port
  TQEVControl(const TQEVControl&) = delete;
  TQEVControl& operator=(const TQEVControl&) = delete;

  // The worker thread. Terminate tells it to end (its waits and a transfer in progress end at
  // once); WaitFor is true when it has ended within TimeoutMs; Start starts a worker made
  // suspended.
  void Start();
  void Terminate();
  bool WaitFor(std::uint32_t TimeoutMs);
  // Changed is called whenever what the controller shows may have changed: the state, what a
  // request read, an outcome. It is called on the worker's thread after the change, must
  // return at once and must not call the controller: a front end turns it into a call on its
  // own thread. An empty function ends the calls; once OnChange has returned, the function it
  // replaced is neither running nor called again.
  void OnChange(std::function<void()> Changed);

  // Requests. Connect and StartSearch return false, changing nothing, while another request
  // waits for the worker; a connect or search posted while the connection is lost starts
  // within a second (the retry on the lost port gives way).
  bool Connect(const std::string& PortName);
  // A search asks every port at once. The connected port comes first, and its connection stays
  // when its device answers; otherwise First (the port the user typed), when given, else the
  // last connection's port.
  bool StartSearch(const std::string& First = {});
  bool RequestRefresh();
  // Requests to the device. Connection names the connection the caller saw (its
  // GetConnectionCount()); a request made for an earlier one is refused. A taken request has
  // an id whose outcome GetOutcome tells. Day indexes and week positions are 0 Sunday ..
  // 6 Saturday; an edit equal to one still waiting is taken as an edit of its own.
  TTicket RequestTimeSync(std::uint32_t Connection);
  TTicket SetCecParams(const TCecParams& Params, std::uint32_t Connection);
  TTicket SetOnOffTime(const TScheduleDay& Day, std::uint32_t Connection);
  TWeekTicket SetOnOffTimes(const TWeekTimes& Week, std::uint32_t Connection);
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
  // Whether the device answered the read-back after a settled request's write: the cache then
  // holds what the device reported of the setting (an edit's outcome without one rests on the
  // acknowledgement alone, or on nothing).
  bool GetReadBack(TEditId Id);
  // The request whose transaction the device has not answered and that is being sent again,
  // or kNoEdit.
  TEditId GetRetriedRequest() const;

  // State and cache. Snapshot reads all that the front ends show together at one moment; the
  // getters below read one thing each.
  TControlSnapshot Snapshot() const;
  TConnectionState GetState();
  std::string GetDeviceName();
  std::string GetPortName();
  TCecParams GetCecParams();
  void GetOnOffTimes(TWeekTimes& Times);
  TDeviceStatus GetDeviceStatus();
  TDeviceTime GetCurrentTime();
  TClockReading GetClockReading();
  // The television's state as the device last reported it (a TTvPowerState), or
  // kTvStateNotAsked.
  std::int32_t GetTvPowerState();
  TUnconfirmed GetUnconfirmed();
  // The edits that the last lost connection left without being known stored (dropped, cut off
  // or unconfirmed), each with whether the device the next connection reached holds its value.
  // A mark of such an edit belongs to its connection: once another connection has read the
  // setting, what the device holds is shown, and this list tells what became of the edits.
  TLostEdits GetLostEdits();
  // How many connections or searches have succeeded so far. A reconnect can pass through
  // stConnecting and back to stConnected between two looks at the state; the count still
  // tells the window that the device behind the port may be another one.
  std::uint32_t GetConnectionCount() const;
  // Why the port of the last connect or search step did not open; Kind is None when it opened
  // (a connection can still fail after that: nothing answered).
  TOpenError GetOpenError();
  // The ports of the last search so far, in the order it came to them: those it probed and
  // those it left alone, with why.
  std::vector<TSearchEntry> GetSearchLog();

 private:
  // The worker and what it owns: the cache, the mailbox and the device session.
  class TWorker;
  std::unique_ptr<TWorker> FWorker;
};

}  // namespace qev
