#include <vector>

#include "cli/commands.h"

namespace qev::cli {

namespace {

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
                           TimeText(Current.Days[d].On) + ", off " + TimeText(Current.Days[d].Off) +
                           ")"});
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

// Which days of a week write the device acknowledged, which it did not, and which were still
// waiting (the command was interrupted or timed out); the days the week did not change are
// not named.
std::string WeekOutcomeText(TSession& Session, const TWeekTicket& Ticket) {
  std::string lists[4];
  for (const int day : kWeekOrder) {
    const TEditId id = Ticket.Days[static_cast<std::size_t>(day)];
    if (id == kNoEdit) continue;
    std::string& list = lists[Session.Outcome(id)];
    list += (list.empty() ? "" : ", ") + std::string(kDayKeys[day]);
  }
  const char* names[4] = {"not yet answered", "acknowledged", "not acknowledged",
                          "lost with the connection"};
  std::string text;
  for (const TEditResult result : {erStored, erNotAcknowledged, erDropped, erPending}) {
    if (lists[result].empty()) continue;
    text += (text.empty() ? "" : "; ") + std::string(names[result]) + ": " + lists[result];
  }
  return "days " + text;
}

std::optional<TFailure> Send(TSession& Session, const TSettings& Current, const TWrite& Write,
                             const std::vector<TChange>& Changes) {
  TQEVControl& control = Session.Control();
  const TSettings& wanted = Write.Wanted;
  const bool daysChange = !Changes.empty() && Changes.front().Item != "cec";
  if (Write.AsWeek && daysChange) {
    std::array<TGetOnOffTimeResponsePacketData, 7> week;
    for (std::size_t d = 0; d < week.size(); ++d) {
      week[d] = WeekRecord(static_cast<int>(d), Write.Days[d] ? wanted.Days[d] : Current.Days[d]);
    }
    TWeekTicket ticket;
    std::optional<TFailure> failure = Session.Run("write the week", [&] {
      ticket = control.SetOnOffTimes(week, control.GetConnectionCount());
      return ticket.Taken();
    });
    for (const int day : kWeekOrder) {
      const TEditId id = ticket.Days[static_cast<std::size_t>(day)];
      if (failure || id == kNoEdit) continue;
      failure = Session.Acknowledged(std::string("write ") + kDayKeys[day], id);
    }
    if (failure && ticket.Taken()) failure->Message += "; " + WeekOutcomeText(Session, ticket);
    if (failure) return failure;
  }
  for (const TChange& change : Changes) {
    if (change.Item == "cec") {
      TSetCecParamsPacketData cec(cmdSetCecParams);
      cec.LogicalAddress = static_cast<std::uint8_t>(wanted.LogicalAddress);
      cec.HdmiInput = static_cast<std::uint8_t>(wanted.HdmiInput);
      TTicket ticket;
      std::optional<TFailure> failure = Session.Run("write cec", [&] {
        ticket = control.SetCecParams(cec, control.GetConnectionCount());
        return ticket.Taken();
      });
      if (!failure) failure = Session.Acknowledged("write cec", ticket.Id);
      if (failure) return failure;
    } else if (!Write.AsWeek) {
      const int day = *DayNumber(change.Item);
      const TSetOnOffTimePacketData record =
          DayRecord(day, wanted.Days[static_cast<std::size_t>(day)]);
      TTicket ticket;
      std::optional<TFailure> failure = Session.Run("write " + change.Item, [&] {
        ticket = control.SetOnOffTime(record, control.GetConnectionCount());
        return ticket.Taken();
      });
      if (!failure) failure = Session.Acknowledged("write " + change.Item, ticket.Id);
      if (failure) return failure;
    }
  }
  return std::nullopt;
}

// What the device holds of Write after a fresh read of all its settings, when it differs.
std::optional<TFailure> ReadBack(TSession& Session, const TWrite& Write) {
  if (auto failure = Session.Connect()) {
    failure->Message = "read-back after the write failed: " + failure->Message;
    return failure;
  }
  const TSettings held = DeviceSettings(Session);
  for (const TChange& change : Differences(held, Write)) {
    return TFailure{kExitNoAnswer,
                    "the device did not take the write: it holds " +
                        (change.Item == "cec" ? change.From.dump()
                                              : DayLine(*DayNumber(change.Item),
                                                        held.Days[*DayNumber(change.Item)]))};
  }
  return std::nullopt;
}

}  // namespace

TOutcome WriteCommand(TSession& Session, const TWrite& Write) {
  const TSettings current = DeviceSettings(Session);
  const std::vector<TChange> changes = Differences(current, Write);
  TReport report;
  report.Json =
      TJson{{"changed", !changes.empty()}, {"dry_run", Write.DryRun}, {"changes", TJson::array()}};
  for (const TChange& change : changes) {
    report.Json["changes"].push_back(
        TJson{{"item", change.Item}, {"from", change.From}, {"to", change.To}});
    report.Lines.push_back((Write.DryRun ? "would change " : "changed ") + change.Line);
  }
  if (changes.empty()) report.Lines.push_back("no change: the device holds these settings");
  if (changes.empty() || Write.DryRun) return report;
  if (auto failure = Send(Session, current, Write, changes)) return *failure;
  if (auto failure = ReadBack(Session, Write)) return *failure;
  return report;
}

TOutcome SyncTimeCommand(TSession& Session) {
  std::string before;
  const TJson clockBefore = ClockJson(Session, before);
  TTicket ticket;
  std::optional<TFailure> failure = Session.Run("sync-time", [&] {
    ticket = Session.Control().RequestTimeSync(Session.Control().GetConnectionCount());
    return ticket.Taken();
  });
  if (!failure) failure = Session.Acknowledged("sync-time", ticket.Id);
  if (failure) return *failure;
  std::string after;
  const TJson clockAfter = ClockJson(Session, after);
  TReport report;
  report.Json = TJson{{"drift_before_seconds", clockBefore["drift_seconds"]},
                      {"drift_after_seconds", clockAfter["drift_seconds"]},
                      {"clock", clockAfter}};
  report.Lines = {"clock before: " + before, "clock after: " + after};
  if (clockAfter["drifts"].get<bool>()) {
    return TFailure{kExitNoAnswer, "the device clock still drifts after the sync: " + after};
  }
  return report;
}

}  // namespace qev::cli
