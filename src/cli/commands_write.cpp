#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cli/commands.h"
#include "cli/words.h"

namespace qev::cli {

namespace {

// One setting that differs: From is what the device holds, To is what is wanted, and Line tells
// both in words.
struct TChange {
  std::string Item;  // a day key, or "cec"
  TJson From;
  TJson To;
  std::string Line;
};

std::vector<TChange> Differences(const TSettings& Current, const TWrite& Write) {
  std::vector<TChange> changes;
  for (const int day : kWeekOrder) {
    const auto d = static_cast<std::size_t>(day);
    if (!Write.Days[d] || Current.Days[d] == Write.Wanted.Days[d]) continue;
    changes.push_back({kDayKeys[d], DayJson(Current.Days[d]), DayJson(Write.Wanted.Days[d]),
                       DayLine(day, Write.Wanted.Days[d]) + " (was on " +
                           TimeOrNoneText(Current.Days[d].On) + ", off " +
                           TimeOrNoneText(Current.Days[d].Off) + ")"});
  }
  if (Write.Cec && (Current.LogicalAddress != Write.Wanted.LogicalAddress ||
                    Current.HdmiInput != Write.Wanted.HdmiInput)) {
    changes.push_back({"cec", CecJson(Current.LogicalAddress, Current.HdmiInput),
                       CecJson(Write.Wanted.LogicalAddress, Write.Wanted.HdmiInput),
                       "cec: logical address " + std::to_string(Write.Wanted.LogicalAddress) +
                           ", HDMI input " + std::to_string(Write.Wanted.HdmiInput) + " (was " +
                           std::to_string(Current.LogicalAddress) + ", " +
                           std::to_string(Current.HdmiInput) + ")"});
  }
  return changes;
}

// A request the device was sent for an item (a day key, or "cec"), and its id.
struct TSent {
  std::string Item;
  TEditId Id = kNoEdit;
};

std::optional<TFailure> Send(TConnection& Session, const TSettings& Current, const TWrite& Write,
                             const std::vector<TChange>& Changes, std::vector<TSent>& Sent) {
  TQEVControl& control = Session.Control();
  const TSettings& wanted = Write.Wanted;
  const bool daysChange = !Changes.empty() && Changes.front().Item != "cec";
  if (Write.AsWeek && daysChange) {
    std::array<TScheduleDay, 7> week;
    for (std::size_t d = 0; d < week.size(); ++d) {
      week[d] = DayRecord(static_cast<int>(d), Write.Days[d] ? wanted.Days[d] : Current.Days[d]);
    }
    TWeekTicket ticket;
    std::optional<TFailure> failure = Session.Run("write the week", [&] {
      ticket = control.SetOnOffTimes(week, control.GetConnectionCount());
      return ticket.Taken();
    });
    for (const int day : kWeekOrder) {
      const TEditId id = ticket.Days[static_cast<std::size_t>(day)];
      if (id != kNoEdit) Sent.push_back({kDayKeys[static_cast<std::size_t>(day)], id});
    }
    if (failure) return failure;
  }
  for (const TChange& change : Changes) {
    TTicket ticket;
    std::optional<TFailure> failure;
    if (change.Item == "cec") {
      TCecParams cec;
      cec.LogicalAddress = static_cast<std::uint8_t>(wanted.LogicalAddress);
      cec.HdmiInput = static_cast<std::uint8_t>(wanted.HdmiInput);
      failure = Session.Run("write cec", [&] {
        ticket = control.SetCecParams(cec, control.GetConnectionCount());
        return ticket.Taken();
      });
    } else if (!Write.AsWeek) {
      const int day = *DayNumber(change.Item);
      const TScheduleDay record = DayRecord(day, wanted.Days[static_cast<std::size_t>(day)]);
      failure = Session.Run("write " + change.Item, [&] {
        ticket = control.SetOnOffTime(record, control.GetConnectionCount());
        return ticket.Taken();
      });
    }
    if (ticket.Taken()) Sent.push_back({change.Item, ticket.Id});
    if (failure) return failure;
  }
  return std::nullopt;
}

const TSent* SentFor(const std::vector<TSent>& Sent, const TChange& Change) {
  const auto sent =
      std::find_if(Sent.begin(), Sent.end(), [&](const TSent& S) { return S.Item == Change.Item; });
  return sent != Sent.end() ? &*sent : nullptr;
}

bool Holds(const TSettings& Held, const TWrite& Write, const std::string& Item) {
  if (Item == "cec") {
    return Held.LogicalAddress == Write.Wanted.LogicalAddress &&
           Held.HdmiInput == Write.Wanted.HdmiInput;
  }
  const auto d = static_cast<std::size_t>(*DayNumber(Item));
  return Held.Days[d] == Write.Wanted.Days[d];
}

// What became of a change by the controller's outcome of its write. A write still pending
// when the worker stopped may be on its way: the device may hold it.
TItemOutcome ControllerOutcome(TConnection& Session, const TSent* Sent) {
  if (Sent == nullptr) return TItemOutcome::NotSent;
  switch (Session.Control().GetOutcome(Sent->Id)) {
    case erStored:
      return TItemOutcome::Stored;
    case erNotStored:
      return TItemOutcome::NotStored;
    case erDropped:
      return TItemOutcome::NotSent;
    case erPending:
    case erNotAcknowledged:
    case erCutOff:
      return TItemOutcome::Unconfirmed;
  }
  return TItemOutcome::Unconfirmed;
}

// What became of each change: by what the device holds when the read-back after the writes
// answered (Held), else by the controller's outcome of its write, where only a read-back shows
// the device holding it: an acknowledgement alone leaves the write unconfirmed.
std::vector<TItemOutcome> Outcomes(TConnection& Session, const std::vector<TChange>& Changes,
                                   const std::vector<TSent>& Sent, const TSettings* Held,
                                   const TWrite& Write) {
  std::vector<TItemOutcome> outcomes;
  for (const TChange& change : Changes) {
    const TSent* sent = SentFor(Sent, change);
    if (Held == nullptr) {
      const TItemOutcome outcome = ControllerOutcome(Session, sent);
      const bool shown = sent != nullptr && Session.Control().GetReadBack(sent->Id);
      outcomes.push_back(outcome == TItemOutcome::Stored && !shown ? TItemOutcome::Unconfirmed
                                                                   : outcome);
    } else if (Holds(*Held, Write, change.Item)) {
      outcomes.push_back(TItemOutcome::Stored);
    } else {
      outcomes.push_back(sent != nullptr ? TItemOutcome::NotStored : TItemOutcome::NotSent);
    }
  }
  return outcomes;
}

// Which of the changes the device acknowledged, by the controller's outcomes: "the device
// acknowledged mon, tue; not acknowledged: wed; not sent: thu". A change sent without an
// acknowledgement (the device may hold it) is told from one that never reached the device.
std::string Acknowledged(TConnection& Session, const std::vector<TChange>& Changes,
                         const std::vector<TSent>& Sent) {
  std::string stored;
  std::string notStored;
  std::string unconfirmed;
  std::string unsent;
  for (const TChange& change : Changes) {
    const TItemOutcome outcome = ControllerOutcome(Session, SentFor(Sent, change));
    std::string& list = outcome == TItemOutcome::Stored      ? stored
                        : outcome == TItemOutcome::NotStored ? notStored
                        : outcome == TItemOutcome::NotSent   ? unsent
                                                             : unconfirmed;
    list += (list.empty() ? "" : ", ") + change.Item;
  }
  return "the device acknowledged " + (stored.empty() ? std::string("none") : stored) +
         (notStored.empty() ? "" : "; acknowledged but did not store: " + notStored) +
         (unconfirmed.empty() ? "" : "; not acknowledged: " + unconfirmed) +
         (unsent.empty() ? "" : "; not sent: " + unsent);
}

// Whether every change was read back on the connection its writes went on: the controller
// reads each setting it wrote at once, so the cache then holds what the device reported of it.
bool ReadAfterWrite(TConnection& Session, const std::vector<TChange>& Changes,
                    const std::vector<TSent>& Sent, std::uint32_t Connection) {
  TQEVControl& control = Session.Control();
  if (control.GetState() != stConnected || control.GetConnectionCount() != Connection) {
    return false;
  }
  return std::all_of(Changes.begin(), Changes.end(), [&](const TChange& Change) {
    const TSent* sent = SentFor(Sent, Change);
    return sent != nullptr && control.GetReadBack(sent->Id);
  });
}

// What the device holds after the writes, into Held: the read-backs the writes made, or, when
// one of them is missing, every setting read afresh on a new connection. A failure when the
// device holds another value for one of Write's changes (all of them named) or could not be
// read.
std::optional<TFailure> ReadBack(TConnection& Session, const TWrite& Write, bool ReadAlready,
                                 std::optional<TSettings>& Held) {
  if (!ReadAlready) {
    if (auto failure = Session.Connect()) {
      failure->Message = "read-back after the write failed: " + failure->Message;
      return failure;
    }
  }
  Held = DeviceSettings(Session);
  std::string holds;
  for (const TChange& change : Differences(*Held, Write)) {
    holds += (holds.empty() ? "" : "; ") +
             (change.Item == "cec"
                  ? change.From.dump()
                  : DayLine(*DayNumber(change.Item), Held->Days[*DayNumber(change.Item)]));
  }
  if (holds.empty()) return std::nullopt;
  return TFailure{kExitNoAnswer, "the device did not take the write: it holds " + holds};
}

// Each change with its outcome, in the JSON and as one line each; Failure, when the command
// ended with one, goes with them.
TReport Reported(const std::vector<TChange>& Changes, const std::vector<TItemOutcome>& Outcomes,
                 bool DryRun, std::optional<TFailure> Failure) {
  TReport report;
  report.Json =
      TJson{{"changed", !Changes.empty()}, {"dry_run", DryRun}, {"changes", TJson::array()}};
  for (std::size_t i = 0; i < Changes.size(); ++i) {
    const TChange& change = Changes[i];
    report.Json["changes"].push_back(TJson{{"item", change.Item},
                                           {"from", change.From},
                                           {"to", change.To},
                                           {"outcome", ItemOutcomeKey(Outcomes[i])}});
    report.Lines.push_back((DryRun ? "would change" : ItemOutcomeText(Outcomes[i])) + " " +
                           change.Line);
  }
  if (Changes.empty()) report.Lines.push_back("no change: the device holds these settings");
  report.Failure = std::move(Failure);
  return report;
}

}  // namespace

TOutcome WriteCommand(TConnection& Session, const TWrite& Write) {
  const std::uint32_t connection = Session.Control().GetConnectionCount();
  const TSettings current = DeviceSettings(Session);
  const std::vector<TChange> changes = Differences(current, Write);
  if (changes.empty() || Write.DryRun) {
    return Reported(changes, std::vector<TItemOutcome>(changes.size(), TItemOutcome::NotSent),
                    Write.DryRun, std::nullopt);
  }
  std::vector<TSent> sent;
  std::optional<TSettings> held;
  std::optional<TFailure> failure = Send(Session, current, Write, changes, sent);
  if (failure) {
    // The outcomes are final once the worker has stopped.
    Session.Stop(kStopBound);
    failure->Message += ": " + Acknowledged(Session, changes, sent);
  } else if ((failure = ReadBack(Session, Write, ReadAfterWrite(Session, changes, sent, connection),
                                 held))) {
    failure->Message += " (" + Acknowledged(Session, changes, sent) + ")";
  }
  return Reported(changes, Outcomes(Session, changes, sent, held ? &*held : nullptr, Write), false,
                  std::move(failure));
}

TOutcome SyncTimeCommand(TConnection& Session, std::optional<int> IfDriftSeconds) {
  std::string before;
  const TJson clockBefore = ClockJson(Session, before);
  if (IfDriftSeconds) {
    const TJson& drift = clockBefore["drift_seconds"];
    // A clock that is no valid date is as far off as a clock can be.
    if (drift.is_number_integer() && std::llabs(drift.get<long long>()) < *IfDriftSeconds) {
      TReport report;
      report.Json = TJson{{"synced", false},
                          {"drift_before_seconds", drift},
                          {"drift_after_seconds", drift},
                          {"clock", clockBefore}};
      report.Lines = {"clock: " + before, "not synced: the clock is less than " +
                                              std::to_string(*IfDriftSeconds) +
                                              " s from the PC clock"};
      return report;
    }
  }
  TQEVControl& control = Session.Control();
  TTicket ticket;
  if (auto failure = Session.Run("sync-time", [&] {
        ticket = control.RequestTimeSync(control.GetConnectionCount());
        return ticket.Taken();
      })) {
    return *failure;
  }
  // The sync reads the clock back at once: when that read was answered, the cache holds the
  // clock after the sync, and nothing more is asked.
  const TEditResult result = control.GetOutcome(ticket.Id);
  const bool readBack = control.GetReadBack(ticket.Id);
  if (result != erStored && result != erNotStored) {
    return TFailure{kExitNoAnswer,
                    "the device did not acknowledge the clock sync; its clock "
                    "was " +
                        before};
  }
  if (!readBack) {
    return TFailure{kExitNoAnswer,
                    "the device acknowledged the clock sync, but its clock could not be read "
                    "back; it was " +
                        before};
  }
  std::string after;
  const TJson clockAfter = ClockJson(Session, after);
  TReport report;
  report.Json = TJson{{"synced", true},
                      {"drift_before_seconds", clockBefore["drift_seconds"]},
                      {"drift_after_seconds", clockAfter["drift_seconds"]},
                      {"clock", clockAfter}};
  report.Lines = {"clock before: " + before, "clock after: " + after,
                  "synced: the device clock was set from the PC clock"};
  if (clockAfter["drifts"].get<bool>()) {
    return TFailure{kExitNoAnswer, "the device clock still drifts after the sync: " + after};
  }
  return report;
}

}  // namespace qev::cli
