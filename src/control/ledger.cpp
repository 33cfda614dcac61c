/*
 * Follows requests from the id they are given to the outcome they end with. The Take methods
 * compare a wanted value with the device's and remember a setting's newest waiting edit, which the
 * Shown methods lay over the device's values. SettleDay and SettleCec turn what became of a write
 * into an outcome, bringing the device's values and the unconfirmed marks up to date. When a
 * connection ends, DropPending closes what still waits and lists the lost edits, which
 * SeeLostEditsOn compares with values read later.
 */
#include "control/ledger.h"

#include <algorithm>

namespace qev {

namespace {

// A request the device did not answer: with the device gone, cut off when it was sent and
// dropped when it never was.
TEditResult Unanswered(const TWriteEnd& End) {
  // Tested before Gone, so a write acknowledged just before the device went counts as stored, not
  // cut off.
  if (End.Acknowledged) return erStored;
  if (!End.Gone) return erNotAcknowledged;
  return End.Sent ? erCutOff : erDropped;
}

// A write whose read-back was answered: what the device shows decides.
TEditResult ByReadBack(const TWriteEnd& End, bool Holds) {
  if (Holds) return erStored;
  return End.Acknowledged ? erNotStored : Unanswered(End);
}

}  // namespace

bool TUnconfirmed::Any() const {
  return Cec || std::find(Days.begin(), Days.end(), true) != Days.end();
}

TEditId TEditLedger::NewId() { return NewEditId(kNoSetting, {}, {}); }

TEditId TEditLedger::NewEditId(std::int8_t Setting, const TDayTimes& Times,
                               const TCecParams& Params) {
  FOutcomes.push_back({erPending, false, Setting, Times, Params});
  // An id is its entry's position plus one, so entries must not be removed or reordered, or ids
  // already given out would name other requests.
  return static_cast<TEditId>(FOutcomes.size());
}

TTicket TEditLedger::TakeDay(const TScheduleDay& Day, const TWeekTimes& Device, TDayEdit& Edit) {
  TTicket ticket{tkUnchanged, kNoEdit};
  std::optional<TDayEdit>& latest = FLatestDays[Day.DayOfWeek];
  // A waiting edit forces a write even of the device's own value: with 08:00 on the device and
  // 09:00 waiting, a request for 08:00 must still go out, or 09:00 would win. An unconfirmed day
  // is written because its cached value may be wrong.
  if (!latest && !FUnconfirmed.Days[Day.DayOfWeek] &&
      Day.Times() == Device[Day.DayOfWeek].Times()) {
    return ticket;
  }
  ticket = {tkTaken, NewEditId(static_cast<std::int8_t>(Day.DayOfWeek), Day.Times(), {})};
  Edit = TDayEdit{ticket.Id, Day};
  latest = Edit;
  return ticket;
}

TWeekTicket TEditLedger::TakeWeek(const TWeekTimes& Week, const TWeekTimes& Device,
                                  std::vector<TDayEdit>& Edits) {
  TWeekTicket ticket;
  ticket.Take = tkUnchanged;
  Edits.clear();
  for (std::size_t d = 0; d < Week.size(); ++d) {
    std::optional<TDayEdit>& latest = FLatestDays[d];
    TDayEdit edit;
    edit.Record.DayOfWeek = static_cast<std::uint8_t>(d);
    edit.Record.Times() = Week[d].Times();
    if (latest || FUnconfirmed.Days[d] || Week[d].Times() != Device[d].Times()) {
      edit.Id = NewEditId(static_cast<std::int8_t>(d), edit.Record.Times(), {});
      latest = edit;
      ticket.Take = tkTaken;
    }
    ticket.Days[d] = edit.Id;
    Edits.push_back(edit);
  }
  // Edits ends with seven records or none. If day 2 alone differs, all seven go out and the other
  // six carry id 0.
  if (!ticket.Taken()) Edits.clear();
  return ticket;
}

TTicket TEditLedger::TakeCec(const TCecParams& Params, const TCecParams& Device, TCecEdit& Edit) {
  TTicket ticket{tkUnchanged, kNoEdit};
  if (!FLatestCec && !FUnconfirmed.Cec && Params == Device) return ticket;
  ticket = {tkTaken, NewEditId(kCecSetting, {}, Params)};
  Edit = TCecEdit{ticket.Id, Params};
  FLatestCec = Edit;
  return ticket;
}

bool TEditLedger::Settle(TEditId Id, TEditResult Result, bool ReadBack) {
  // The first outcome stands. Id 0, which the unnamed days of a week carry, is turned away here
  // too.
  if (Id == kNoEdit || Id > FOutcomes.size() || FOutcomes[Id - 1].Result != erPending) {
    return false;
  }
  FOutcomes[Id - 1].Result = Result;
  FOutcomes[Id - 1].ReadBack = ReadBack;
  return true;
}

void TEditLedger::SettleDay(const TDayEdit& Edit, const TWriteEnd& End, TWeekTimes& Device) {
  const std::uint8_t day = Edit.Record.DayOfWeek;
  TEditResult result = Unanswered(End);
  if (End.ReadBack) {
    // Device must already hold the value read back, since this comparison decides the outcome.
    result = ByReadBack(End, Edit.Record.Times() == Device[day].Times());
    FUnconfirmed.Days[day] = false;
  } else if (End.Acknowledged) {
    Device[day].Times() = Edit.Record.Times();
    FUnconfirmed.Days[day] = false;
  }
  if (!End.Acknowledged && End.Sent && !End.ReadBack && Edit.Id != kNoEdit) {
    FUnconfirmed.Days[day] = true;
    FUnconfirmedBy[day] = Edit.Id;
  }
  Settle(Edit.Id, result, End.ReadBack);
  std::optional<TDayEdit>& latest = FLatestDays[day];
  // A newer edit taken meanwhile stays: when edit 4 settles while 5 waits, the day goes on showing
  // 5.
  if (latest && latest->Id == Edit.Id) latest.reset();
}

void TEditLedger::SettleCec(const TCecEdit& Edit, const TWriteEnd& End, TCecParams& Device) {
  TEditResult result = Unanswered(End);
  if (End.ReadBack) {
    result = ByReadBack(End, Edit.Record == Device);
    FUnconfirmed.Cec = false;
  } else if (End.Acknowledged) {
    Device = Edit.Record;
    FUnconfirmed.Cec = false;
  }
  if (!End.Acknowledged && End.Sent && !End.ReadBack) {
    FUnconfirmed.Cec = true;
    FUnconfirmedBy[kCecSetting] = Edit.Id;
  }
  Settle(Edit.Id, result, End.ReadBack);
  if (FLatestCec && FLatestCec->Id == Edit.Id) FLatestCec.reset();
}

// No cached value is compared here, so the caller judges the read-back and passes its verdict in
// ReadBackHolds.
void TEditLedger::SettleRequest(TEditId Id, const TWriteEnd& End) {
  Settle(Id, End.ReadBack ? ByReadBack(End, End.ReadBackHolds) : Unanswered(End), End.ReadBack);
}

// The unconfirmed settings' edits first (they were sent before anything still pending), then the
// pending ones in the order they were taken.
void TEditLedger::DropPending(std::uint32_t Connection) {
  if (FLost.Connection != Connection) {
    FLost = TLostEdits{Connection, {}};
    for (std::size_t s = 0; s < FUnconfirmedBy.size(); ++s) {
      // FUnconfirmedBy keeps its id after a setting is confirmed, so the mark decides whether that
      // id still counts.
      const bool unknown = s == kCecSetting ? FUnconfirmed.Cec : FUnconfirmed.Days[s];
      if (unknown && FUnconfirmedBy[s] != kNoEdit) {
        FLost.Edits.push_back(LostEdit(FUnconfirmedBy[s]));
      }
    }
  }
  for (std::size_t i = 0; i < FOutcomes.size(); ++i) {
    TEntry& entry = FOutcomes[i];
    if (entry.Result != erPending) continue;
    // Set before LostEdit copies the entry, or the lost edit would be listed as pending.
    entry.Result = erDropped;
    if (entry.Setting != kNoSetting) FLost.Edits.push_back(LostEdit(static_cast<TEditId>(i + 1)));
  }
  FLatestCec.reset();
  for (auto& day : FLatestDays) day.reset();
}

void TEditLedger::SeeLostEditsOn(const TWeekTimes& Week, const TCecParams& Cec) {
  for (TLostEdit& edit : FLost.Edits) {
    // An edit is judged once, so later changes on the device do not alter the verdict.
    if (edit.Held != hdNotRead) continue;
    const bool held = edit.Cec ? edit.Params == Cec : edit.Times == Week[edit.Day].Times();
    edit.Held = held ? hdHeld : hdNotHeld;
  }
}

// Id must name an existing entry that has a setting, as nothing is checked here.
TLostEdit TEditLedger::LostEdit(TEditId Id) const {
  const TEntry& entry = FOutcomes[Id - 1];
  TLostEdit edit;
  edit.Id = Id;
  edit.Cec = entry.Setting == kCecSetting;
  edit.Day = edit.Cec ? 0 : static_cast<std::uint8_t>(entry.Setting);
  edit.Outcome = entry.Result;
  edit.Times = entry.Times;
  edit.Params = entry.Params;
  return edit;
}

void TEditLedger::ConfirmDay(std::uint8_t Day) { FUnconfirmed.Days[Day] = false; }

void TEditLedger::ConfirmCec() { FUnconfirmed.Cec = false; }

// DropPending reads these marks, so clearing them before it runs would leave unconfirmed edits out
// of the lost list.
void TEditLedger::ForgetUnconfirmed() { FUnconfirmed = TUnconfirmed{}; }

TEditResult TEditLedger::Outcome(TEditId Id) const {
  if (Id == kNoEdit || Id > FOutcomes.size()) return erDropped;
  return FOutcomes[Id - 1].Result;
}

bool TEditLedger::ReadBack(TEditId Id) const {
  return Id != kNoEdit && Id <= FOutcomes.size() && FOutcomes[Id - 1].ReadBack;
}

TWeekTimes TEditLedger::ShownWeek(const TWeekTimes& Device) const {
  TWeekTimes week = Device;
  for (std::size_t d = 0; d < week.size(); ++d) {
    if (FLatestDays[d]) week[d].Times() = FLatestDays[d]->Record.Times();
  }
  return week;
}

TCecParams TEditLedger::ShownCec(const TCecParams& Device) const {
  return FLatestCec ? FLatestCec->Record : Device;
}

}  // namespace qev
