#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "control/control_types.h"
#include "protocol/packets.h"

namespace qev {

// A taken edit: its id (kNoEdit for a week's day that is no edit) and what it sends.
struct TDayEdit {
  TEditId Id = kNoEdit;
  TScheduleDay Record;
};
struct TCecEdit {
  TEditId Id = kNoEdit;
  TCecParams Record;
};

// How the device took a write or another request, as the worker saw it.
struct TWriteEnd {
  bool Acknowledged = false;  // the device acknowledged (or answered) it
  bool Sent = false;          // at least one attempt went out
  bool ReadBack = false;      // the read-back after the write was answered
  bool Gone = false;          // without an acknowledgement: the device was gone by then
  // For a request that is no edit (the clock): the read-back shows what was sent. An edit's
  // read-back is compared with the edit by the ledger itself.
  bool ReadBackHolds = false;
};

// The edits on their way to the device and the outcome of every request: which id each taken
// request has, which edit of each setting is still pending (shown on top of the device's
// value, so that a read-back cannot undo an edit waiting to be sent, and a write the device
// never took leaves the device's value as it was), which settings nobody knows the device's
// value of, and how a write's end settles its id. No thread and no port: the controller calls
// it under its cache lock, with the device's values the cache holds.
class TEditLedger {
 public:
  // A request that is no edit (the clock, the television) takes an id of its own.
  TEditId NewId();

  // An edit of a day (its DayOfWeek 0..6) against the device's week: tkTaken with its id in
  // Edit, or tkUnchanged (equal to the device's value, no edit of the day waiting and the day
  // not unconfirmed), which takes no id.
  TTicket TakeDay(const TScheduleDay& Day, const TWeekTimes& Device, TDayEdit& Edit);
  // A week: each day that differs from the device's, equals an edit still waiting or has a
  // value nobody knows is an edit with an id; Edits gets all seven days, the others with the
  // values given. tkUnchanged when no day is an edit.
  TWeekTicket TakeWeek(const TWeekTimes& Week, const TWeekTimes& Device,
                       std::vector<TDayEdit>& Edits);
  TTicket TakeCec(const TCecParams& Params, const TCecParams& Device, TCecEdit& Edit);

  // A write's end. The read-back (already in Device) decides when there is one: the device
  // shows the edit (stored, whether or not its acknowledgement came), or it does not (an
  // acknowledged edit is not stored, an unacknowledged one not acknowledged). An acknowledged
  // edit without a read-back is what the device holds (Device takes it) until a read says
  // otherwise; with neither, the setting is unconfirmed. The latest edit of the setting stops
  // showing once settled, unless a later edit has taken its place.
  void SettleDay(const TDayEdit& Edit, const TWriteEnd& End, TWeekTimes& Device);
  void SettleCec(const TCecEdit& Edit, const TWriteEnd& End, TCecParams& Device);
  // A clock sync or a television request: answered, or not; a clock sync's read-back decides
  // as an edit's does.
  void SettleRequest(TEditId Id, const TWriteEnd& End);
  // The connection Connection ended: every id still pending is dropped, and no edit shows any
  // more. Its edits that end here without being known stored (dropped, cut off, unconfirmed)
  // become the lost edits of that connection (added to them when it ended before).
  void DropPending(std::uint32_t Connection);
  // A new connection has read every setting (Week, Cec): the lost edits learn whether its
  // device holds them, once.
  void SeeLostEditsOn(const TWeekTimes& Week, const TCecParams& Cec);
  const TLostEdits& LostEdits() const { return FLost; }

  // A read of the setting answered: its device value is known again.
  void ConfirmDay(std::uint8_t Day);
  void ConfirmCec();
  // A new connection has read every setting.
  void ForgetUnconfirmed();

  // The outcome of an id; an id never given reads erDropped.
  TEditResult Outcome(TEditId Id) const;
  // Whether a settled id's outcome was decided by a read-back the device answered, so that
  // what is cached of its setting is what the device reported just after the write.
  bool ReadBack(TEditId Id) const;
  const TUnconfirmed& Unconfirmed() const { return FUnconfirmed; }
  // The device's values with the pending edits on top.
  TWeekTimes ShownWeek(const TWeekTimes& Device) const;
  TCecParams ShownCec(const TCecParams& Device) const;

 private:
  // Records the outcome of a pending id; false when there is none (no id, or one already
  // settled, as by a drop).
  bool Settle(TEditId Id, TEditResult Result, bool ReadBack = false);

  // An edit's id, taken for the setting it names (kNoSetting for a request that is no edit).
  static constexpr std::int8_t kNoSetting = -1;
  static constexpr std::int8_t kCecSetting = 7;
  TEditId NewEditId(std::int8_t Setting, const TDayTimes& Times, const TCecParams& Params);
  // The edit of an id as a lost edit.
  TLostEdit LostEdit(TEditId Id) const;

  // What is kept of each id, at index id - 1: its outcome and what its edit sends.
  struct TEntry {
    TEditResult Result = erPending;
    bool ReadBack = false;
    std::int8_t Setting = kNoSetting;
    TDayTimes Times;
    TCecParams Params;
  };
  std::vector<TEntry> FOutcomes;
  // The edit that made each setting unconfirmed (days 0..6, then the CEC pair).
  std::array<TEditId, 8> FUnconfirmedBy{};
  TLostEdits FLost;
  // The latest taken edit of each setting while its outcome is pending.
  std::array<std::optional<TDayEdit>, 7> FLatestDays;
  std::optional<TCecEdit> FLatestCec;
  TUnconfirmed FUnconfirmed;
};

}  // namespace qev
