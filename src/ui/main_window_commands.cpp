#include "ui/main_window.h"

#include "link/port_name.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVariant>
#include <algorithm>

namespace qev {

namespace {

// How long after a switch the television's state is followed while it reports switching, and
// how often it is asked meanwhile.
constexpr qint64 kTvSettleMs = 20000;
constexpr qint64 kTvAskAgainMs = 1000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The commands.

void TfMain::ConnectClicked() { ConnectTyped(PortFieldText().toStdString()); }

// The port in the field is asked first; a connection whose device answers stays.
void TfMain::SearchClicked() {
  FControl->StartSearch(ResolvePortName(PortFieldText().toStdString(), FLister).Path);
}

// A command the device is asked to carry out; its outcome is looked at by the ticks. One the
// controller is too busy to take waits for a tick that finds it free (a later press of another
// command takes its place, and the one replaced is named); one refused for the connection is
// named at once.
void TfMain::Ask(const TTicket& Ticket, TDeviceCommand Command) {
  if (Ticket.Taken()) {
    FAsked.push_back({Ticket.Id, FShownConnections, Command});
    // A television state shown before is no longer the television's once it is switched or
    // asked again: the status bar says what is under way until the new state is in.
    if (Command == TDeviceCommand::TvOn || Command == TDeviceCommand::TvOff) {
      FTvFollowUp.reset();
      ShowStatus(CommandSentStatusText(Command));
    } else if (Command == TDeviceCommand::SyncTime) {
      ShowStatus(CommandSentStatusText(Command));
    } else if (Command == TDeviceCommand::TvState) {
      ShowStatus(TvPowerStatusText(kTvStateAsking));
    }
  } else if (Ticket.Take == tkBusy) {
    if (FWaitingCommand && FWaitingCommand->Command != Command) {
      ShowStatus(CommandNotSentStatusText(FWaitingCommand->Command));
    }
    FWaitingCommand = TWaitingCommand{Command, FShownConnections};
  } else {
    ShowStatus(CommandNotSentStatusText(Command));
  }
}

TTicket TfMain::PostCommand(TDeviceCommand Command) {
  switch (Command) {
    case TDeviceCommand::SyncTime:
      return FControl->RequestTimeSync(FShownConnections);
    case TDeviceCommand::TvOn:
      return FControl->TvPowerOn(FShownConnections);
    case TDeviceCommand::TvOff:
      return FControl->TvPowerOff(FShownConnections);
    case TDeviceCommand::TvState:
      return FControl->RequestTvPowerState(FShownConnections);
  }
  return {};
}

void TfMain::SendWaitingCommand() {
  if (!FWaitingCommand || !FControl->MailboxFree()) return;
  const TWaitingCommand waiting = *FWaitingCommand;
  FWaitingCommand.reset();
  if (waiting.Connection != FShownConnections) {
    ShowStatus(CommandNotSentStatusText(waiting.Command));
    return;
  }
  Ask(PostCommand(waiting.Command), waiting.Command);
}

void TfMain::AskDevice(TDeviceCommand Command) { Ask(PostCommand(Command), Command); }

// A switch answered, or left unacknowledged (the television may have switched all the same),
// on the connection shown starts the follow-up; a state answered ends it unless the
// television is still switching and the while is not over; a state not answered ends it.
void TfMain::FollowTelevision(const TAsked& Asked, TEditResult Result) {
  if (Result == erPending) return;
  const bool switched =
      Asked.Command == TDeviceCommand::TvOn || Asked.Command == TDeviceCommand::TvOff;
  if (switched) {
    if ((Result == erStored || Result == erNotAcknowledged) &&
        Asked.Connection == FControl->GetConnectionCount()) {
      FTvFollowUp = TTvFollowUp{
          Asked.Command, Asked.Connection, QDeadlineTimer(kTvSettleMs), QDeadlineTimer(0),
          Result == erStored ? QString() : NotAnsweredStatusText(Asked.Command)};
    }
    return;
  }
  if (!FTvFollowUp || Asked.Command != TDeviceCommand::TvState) return;
  if (TvFollowUpEnds(Result)) {
    FTvFollowUp.reset();
  } else {
    FTvFollowUp->NextAsk.setRemainingTime(kTvAskAgainMs);
  }
}

// A state answered ends the follow-up unless the television is still switching and the while
// is not over; a state not answered ends it.
bool TfMain::TvFollowUpEnds(TEditResult Result) {
  const std::int32_t state = FControl->GetTvPowerState();
  const bool switching = state == tvSwitchingOn || state == tvSwitchingOff;
  return Result != erStored || !switching || FTvFollowUp->Until.hasExpired();
}

// One state request at a time, when nothing the user pressed waits and the controller is free.
void TfMain::AskTvStateAfterSwitch() {
  if (!FTvFollowUp || FWaitingCommand || !FTvFollowUp->NextAsk.hasExpired() ||
      !FControl->MailboxFree()) {
    return;
  }
  if (FTvFollowUp->Connection != FShownConnections) {
    FTvFollowUp.reset();
    return;
  }
  const TTicket ticket = FControl->RequestTvPowerState(FShownConnections);
  if (!ticket.Taken()) {
    if (ticket.Take != tkBusy) FTvFollowUp.reset();
    return;
  }
  FAsked.push_back({ticket.Id, FShownConnections, TDeviceCommand::TvState});
  FTvFollowUp->NextAsk = QDeadlineTimer(QDeadlineTimer::Forever);
  if (FTvFollowUp->Asked) return;
  FTvFollowUp->Asked = true;
  const QString asking = TvPowerStatusText(kTvStateAsking);
  ShowStatus(FTvFollowUp->Before.isEmpty() ? asking
                                           : FTvFollowUp->Before + QStringLiteral(". ") + asking);
}

}  // namespace qev
