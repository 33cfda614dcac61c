#pragma once

// The types the front ends use of the controller: its states, the tickets and outcomes of its
// requests, what it read and what the search did. Codes and records only; the controller's
// insides (its ledger, mailbox, session and worker) stay behind qev_control.h.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/open_failure.h"
#include "protocol/packets.h"

namespace qev {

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
  // The device acknowledged it, yet its read-back, read once more when it differed, shows that
  // the device holds another value: the device did not store it. The cache holds the device's
  // value. (A clock sync: the clock read back is not the time that was sent.)
  erNotStored = 5,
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

// The week's schedule as the device holds it, 0 Sunday .. 6 Saturday.
using TWeekTimes = std::array<TScheduleDay, 7>;

// Whether the device reached by the connection after a loss holds a lost edit's value.
enum THeldAfter : std::uint8_t {
  hdNotRead = 0,  // no connection has read the setting since the loss
  hdHeld = 1,     // the device the next connection reached shows the edit's value
  hdNotHeld = 2,  // it shows another value
};

// An edit of a setting whose connection ended before the device was known to hold it: sent and
// cut off (erCutOff), sent without an acknowledgement or a read-back (erNotAcknowledged, the
// setting unconfirmed), or never sent (erDropped).
struct TLostEdit {
  TEditId Id = kNoEdit;
  bool Cec = false;  // the CEC pair; otherwise the day Day (0 Sunday .. 6 Saturday)
  std::uint8_t Day = 0;
  TEditResult Outcome = erDropped;
  TDayTimes Times;    // what the edit sent, or would have sent: a day's
  TCecParams Params;  // or the CEC pair's
  THeldAfter Held = hdNotRead;
};

// The lost edits of the last connection that ended, in the order they were taken; Connection
// is its GetConnectionCount() value (0: no connection has been lost yet).
struct TLostEdits {
  std::uint32_t Connection = 0;
  std::vector<TLostEdit> Edits;
};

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

// The cached television state before any answer: no state the device reports.
inline constexpr std::int32_t kTvStateNotAsked = -1;

// How one port's probe ended.
enum class TProbeEnd : std::uint8_t {
  Answered,    // the device answered the ping and named itself
  Silent,      // nothing answered the ping
  NoIdentity,  // the ping was answered, the identification was not
  NotOpened,   // the port did not open (Why tells)
  Refused,     // left alone before or at the open (Why tells): another program's, the
               // program's own terminal, the console, no serial port, no permission
  Overtaken,   // another port answered first, and this one's probe was ended early
};

// What the search did with one port of the list.
enum class TSearchStep : std::uint8_t {
  Probed,   // asked for the device (or tried to open it for that)
  Legacy,   // one of the legacy ports it never opens (SearchSkippedPorts)
  Refused,  // left alone, nothing of it changed: a port of another program's, the program's
            // own terminal, the console, no serial port (Why tells)
};

struct TSearchEntry {
  std::string Port;
  TSearchStep Step = TSearchStep::Probed;
  TOpenError Why;  // Refused, and Probed ending NotOpened: why
  // Probed: how the probe ended.
  TProbeEnd End = TProbeEnd::Silent;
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

// Whether the controller's worker starts with the controller, or only once Start is called
// (for a test of what is taken before anybody empties the mailbox).
enum class TWorkerStart : std::uint8_t { Started, Suspended };

// What the front ends read of the controller together, taken at one moment under the cache's
// lock: the state with its reason (the port, the open failure, the search's log), the values
// of the device the connection shows (with the pending edits on top), the marks and the
// television's state. A value read so never mixes two moments, as separate reads could.
struct TControlSnapshot {
  TConnectionState State = stDisconnected;
  std::uint32_t Connections = 0;  // the GetConnectionCount() of this moment
  std::string PortName;
  TOpenError OpenError;
  std::vector<TSearchEntry> SearchLog;
  std::string DeviceName;
  TDeviceStatus Status;
  TCecParams Cec;
  TWeekTimes Times{};
  TClockReading Clock;
  std::int32_t TvPowerState = kTvStateNotAsked;
  TUnconfirmed Unconfirmed;
  TLostEdits LostEdits;
  TEditId RetriedRequest = kNoEdit;
};

}  // namespace qev
