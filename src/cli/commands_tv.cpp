#include <thread>

#include "cli/commands.h"
#include "cli/platform.h"
#include "cli/words.h"

namespace qev::cli {

namespace {

// How long --verify waits between two questions about the television's state.
constexpr std::chrono::milliseconds kVerifyPace{500};

// Asks the television's state; the state, or why the device gave none.
std::variant<std::int32_t, TFailure> AskState(TConnection& Session) {
  TQEVControl& control = Session.Control();
  const std::uint32_t connection = control.GetConnectionCount();
  TTicket ticket;
  if (auto failure = Session.Run("tv status", [&] {
        ticket = control.RequestTvPowerState(connection);
        return ticket.Taken();
      })) {
    return *failure;
  }
  const std::int32_t state = control.GetTvPowerState();
  if (control.GetOutcome(ticket.Id) != erStored || TvPowerKey(state) == "unknown") {
    return TFailure{kExitNoAnswer,
                    "the device did not answer the television status request: "
                    "the television's state is not known"};
  }
  return state;
}

std::optional<TFailure> Switch(TConnection& Session, bool On) {
  TQEVControl& control = Session.Control();
  const std::uint32_t connection = control.GetConnectionCount();
  const std::string what = On ? "tv on" : "tv off";
  TTicket ticket;
  if (auto failure = Session.Run(what, [&] {
        ticket = On ? control.TvPowerOn(connection) : control.TvPowerOff(connection);
        return ticket.Taken();
      })) {
    return failure;
  }
  if (control.GetOutcome(ticket.Id) == erStored) return std::nullopt;
  return TFailure{kExitNoAnswer, "the device did not acknowledge " + what +
                                     ": the television may not have been asked"};
}

TOutcome Status(TConnection& Session) {
  auto asked = AskState(Session);
  if (auto* failure = std::get_if<TFailure>(&asked)) return *failure;
  const std::int32_t state = std::get<std::int32_t>(asked);
  if (state == tvNoAnswer) {
    return TFailure{kExitTelevision,
                    "the television did not answer the controller: its state is not known"};
  }
  TReport report;
  report.Json = TJson{{"tv_power", TvPowerKey(state)}};
  report.Lines = {"television: " + TvPowerText(state)};
  // Off and switching are told by the exit code alone.
  if (state != tvOn) report.Failure = TFailure{state == tvOff ? kExitTvOff : kExitTvSwitching, ""};
  report.ErrorInJson = false;
  return report;
}

// Waits Pace, or less when interrupted; false when interrupted.
bool Pause(std::chrono::milliseconds Pace) {
  const auto until = std::chrono::steady_clock::now() + Pace;
  while (std::chrono::steady_clock::now() < until) {
    if (Interrupted()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !Interrupted();
}

// Asks the state until the television reports Wanted or Settle has passed; the last state, or
// why the device gave none.
std::variant<std::int32_t, TFailure> AwaitState(TConnection& Session, std::int32_t Wanted,
                                                std::chrono::seconds Settle) {
  const auto until = std::chrono::steady_clock::now() + Settle;
  for (;;) {
    auto asked = AskState(Session);
    if (std::holds_alternative<TFailure>(asked)) return asked;
    if (std::get<std::int32_t>(asked) == Wanted) return asked;
    if (std::chrono::steady_clock::now() + kVerifyPace > until) return asked;
    if (!Pause(kVerifyPace)) return TFailure{kExitInterrupted, "interrupted"};
  }
}

TOutcome Verified(TConnection& Session, const TTvRequest& Request) {
  const bool on = Request.Action == "on";
  const std::int32_t wanted = on ? tvOn : tvOff;
  std::int32_t last = kTvStateNotAsked;
  std::optional<TFailure> lastFailure;
  for (int attempt = 1; attempt <= Request.Tries; ++attempt) {
    if (auto failure = Switch(Session, on)) {
      if (failure->Code != kExitNoAnswer) return *failure;
      lastFailure = failure;
      continue;
    }
    auto settled = AwaitState(Session, wanted, Request.Settle);
    if (auto* failure = std::get_if<TFailure>(&settled)) {
      if (failure->Code != kExitNoAnswer) return *failure;
      lastFailure = *failure;
      continue;
    }
    last = std::get<std::int32_t>(settled);
    lastFailure.reset();
    if (last == wanted) {
      TReport report;
      report.Json = TJson{{"tv", Request.Action},
                          {"verified", true},
                          {"tries", attempt},
                          {"tv_power", TvPowerKey(last)}};
      report.Lines = {"television " + Request.Action + " (reported after " +
                      std::to_string(attempt) + (attempt == 1 ? " try)" : " tries)")};
      return report;
    }
  }
  // Every try's acknowledgement or answer was missing: the device is the one that failed.
  if (lastFailure && last == kTvStateNotAsked) return *lastFailure;
  const std::string state =
      last == tvNoAnswer ? "it did not answer the controller" : "it reports " + TvPowerText(last);
  return TFailure{kExitTelevision, "the television did not switch " + Request.Action + " after " +
                                       std::to_string(Request.Tries) + " tries of " +
                                       std::to_string(Request.Settle.count()) + " s: " + state};
}

// A switch whose acknowledgement was lost may have been carried out all the same: the
// television's state, asked then, tells. Unacknowledged is the switch's failure, given when
// the state does not settle it.
TOutcome UnacknowledgedSwitch(TConnection& Session, const std::string& Action,
                              const TFailure& Unacknowledged) {
  auto asked = AskState(Session);
  if (std::holds_alternative<TFailure>(asked)) return Unacknowledged;
  const std::int32_t state = std::get<std::int32_t>(asked);
  if (state == tvNoAnswer) return Unacknowledged;
  const std::string key = TvPowerKey(state);
  if (key != Action && key != "switching-" + Action) {
    return TFailure{kExitNoAnswer, "the device did not acknowledge tv " + Action +
                                       ", and the television is " + TvPowerText(state)};
  }
  TReport report;
  report.Json = TJson{{"tv", Action}, {"acknowledged", false}, {"tv_power", key}};
  report.Lines = {"television: " + TvPowerText(state) + " (the device did not acknowledge tv " +
                  Action + ")"};
  return report;
}

}  // namespace

TOutcome TvCommand(TConnection& Session, const TTvRequest& Request) {
  if (Request.Action == "status") return Status(Session);
  if (Request.Verify) return Verified(Session, Request);
  if (auto failure = Switch(Session, Request.Action == "on")) {
    // Interrupted, or never sent: nothing to ask.
    if (failure->Code != kExitNoAnswer || !Session.Control().MailboxFree()) return *failure;
    return UnacknowledgedSwitch(Session, Request.Action, *failure);
  }
  TReport report;
  report.Json = TJson{{"tv", Request.Action}};
  // The device acknowledges the command, not the television's new state: tv status tells.
  report.Lines = {"television asked to switch " + Request.Action};
  return report;
}

}  // namespace qev::cli
