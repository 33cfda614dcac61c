#include "ui/main.h"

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

void SetOnTime(TDayTimes& Day, const TfMain::TTimeField& Time) {
  Day.On = {Time.Enabled != 0, Time.Hour, Time.Minute, Time.Second};
}

void SetOffTime(TDayTimes& Day, const TfMain::TTimeField& Time) {
  Day.Off = {Time.Enabled != 0, Time.Hour, Time.Minute, Time.Second};
}

TfMain::TTimeField OnTime(const TDayTimes& Day) {
  return {Day.On.Enabled ? std::uint8_t{1} : std::uint8_t{0}, Day.On.Second, Day.On.Minute,
          Day.On.Hour};
}

TfMain::TTimeField OffTime(const TDayTimes& Day) {
  return {Day.Off.Enabled ? std::uint8_t{1} : std::uint8_t{0}, Day.Off.Second, Day.Off.Minute,
          Day.Off.Hour};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Editors and commands.

TfMain::TTimeField TfMain::FieldTime(TSetting Setting) const {
  const QComboBox* field = Field(Setting);
  if (ItemIndex(field) == 0) return {};
  const TSwitchTime time = StrToTime(field->currentText().toStdString());
  return {1, time.Second, time.Minute, time.Hour};
}

TfMain::TTimeField TfMain::GridTime(TSetting Setting, std::optional<TSetting> Left,
                                    const TTimeField& Kept) {
  if (Left == Setting) return FieldTime(Setting);
  // A field the user did not change goes as the controller shows it: the device's value, or
  // the edit of it still waiting, never a text loaded from a previous connection.
  if (!FFields.HoldsUserText(Setting)) return Kept;
  try {
    return FieldTime(Setting);
  } catch (const EConvertError&) {
    // Its box came when that field was left; until it is corrected the device keeps its value.
    return Kept;
  }
}

void TfMain::SetPhase(TSetting Setting, TFieldPhase Phase, TEditId Id) {
  FFields.Set(Setting, Phase, Field(Setting)->currentText(), Id);
}

void TfMain::Reloaded(TSetting Setting) {
  FFields.Reloaded(Setting, Field(Setting)->currentText());
}

void TfMain::FieldTyped(TSetting Setting) { FFields.Typed(Setting, FShownConnections); }

void TfMain::FieldActivated(TSetting Setting) {
  if (FFields.Echo(Setting, Field(Setting)->currentText())) return;
  FieldTyped(Setting);
}

// The connection an edit of these settings is for: the earliest one any of them was changed
// for, so that text made for a previous device is refused, never written to the next.
std::uint32_t TfMain::EditConnection(std::initializer_list<TSetting> Settings) const {
  std::uint32_t connection = FShownConnections;
  for (const TSetting setting : Settings) {
    if (FFields.HoldsUserText(setting)) {
      connection = std::min(connection, FFields.Get(setting).Connection);
    }
  }
  return connection;
}

// Leaving an editable field goes through eventFilter, as does the wheel: a combo follows it
// only while it has the keyboard focus, and the wheel never gives the focus. The daily fields
// and the CEC pair have edit handlers of their own.
void TfMain::ConnectFieldEdits() {
  for (QComboBox* combo : findChildren<QComboBox*>()) {
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(this);
  }
  for (int day = 0; day < 7; ++day) {
    for (const TSetting setting : {TSetting::On(day), TSetting::Off(day)}) {
      QComboBox* field = Field(setting);
      connect(field, &QComboBox::activated, this, [this, setting] { FieldActivated(setting); });
      connect(field->lineEdit(), &QLineEdit::textEdited, this,
              [this, setting] { FieldTyped(setting); });
    }
  }
}

void TfMain::FieldLeft(TSetting Setting) {
  if (FFields.Phase(Setting) != fpTyping) return;
  if (Setting.Kind == TSetting::PowerOn || Setting.Kind == TSetting::PowerOff) {
    SendDay(Setting.Day, Setting);
    return;
  }
  // A CEC choice moved to by keys or the wheel.
  if (Setting.Kind == TSetting::CecAddress || Setting.Kind == TSetting::TvInput) {
    SendCec();
    return;
  }
  // A daily field: its time goes to every day of the week.
  const QComboBox* daily = Field(Setting);
  const QString text = daily->currentText();
  if (text.isEmpty()) return;
  if (daily->findText(text) < 0) {
    try {
      StrToTime(text.toStdString());
    } catch (const EConvertError&) {
      SetPhase(Setting, fpRefused);
      throw;
    }
  }
  SendWeek();
}

// Left is the setting whose field the user left (its text must be a time: an error box
// otherwise), or none for a queued day sent by a tick. The controller refuses a request while
// another waits for its worker (a television status can hold it for seconds): the day is then
// queued.
void TfMain::SendDay(int Day, std::optional<TSetting> Left) {
  std::array<TScheduleDay, 7> cached;
  FControl->GetOnOffTimes(cached);
  const auto& day = cached[static_cast<std::size_t>(Day)];
  TScheduleDay r;
  r.DayOfWeek = static_cast<std::uint8_t>(Day);
  try {
    SetOnTime(r, GridTime(TSetting::On(Day), Left, OnTime(day)));
    SetOffTime(r, GridTime(TSetting::Off(Day), Left, OffTime(day)));
  } catch (const EConvertError&) {
    // The box says why; once the user has left the field it shows the device's value again.
    if (Left) SetPhase(*Left, fpRefused);
    throw;
  }
  const TTicket ticket =
      FControl->SetOnOffTime(r, EditConnection({TSetting::On(Day), TSetting::Off(Day)}));
  SettleSend(ticket.Take, ticket.Id, {TSetting::On(Day), TSetting::Off(Day)}, DayName(Day));
}

// What a request's answer does to the fields of its setting: only fields the user changed move
// unless the edit was taken, which concerns the whole setting.
void TfMain::SettleSend(TTake Take, TEditId Id, const std::array<TSetting, 2>& Settings,
                        const QString& Name) {
  for (const TSetting setting : Settings) {
    const bool typed = FFields.HoldsUserText(setting);
    switch (Take) {
      case tkTaken:
        SetPhase(setting, fpSent, Id);
        break;
      case tkUnchanged:
        if (typed) SetPhase(setting, fpShown);
        break;
      case tkBusy:
        if (typed) SetPhase(setting, fpQueued);
        break;
      default:
        if (typed) SetPhase(setting, fpRefused);
        break;
    }
  }
  if (!Name.isEmpty() && (Take == tkNotConnected || Take == tkOldConnection)) {
    ShowStatus(NotTakenStatusText(TNotTaken::NotSent, {Name}));
  }
}

void TfMain::DailyEdited(TSetting Daily) {
  const QComboBox* daily = Field(Daily);
  if (daily->currentText().isEmpty()) return;
  const QString text = daily->currentText();
  FieldTyped(Daily);
  // Only a time or an entry of the list goes into the days; a text on its way to being one
  // ("7", "7:") or a mistake stays in the daily field alone.
  const int index = daily->findText(text);
  if (index < 0) {
    try {
      StrToTime(text.toStdString());
    } catch (const EConvertError&) {
      return;
    }
  }
  for (const int day : kGridDays) {
    const TSetting setting =
        Daily.Kind == TSetting::DailyPowerOn ? TSetting::On(day) : TSetting::Off(day);
    QComboBox* field = Field(setting);
    SetItemIndex(field, index);
    SetComboText(field, text);
    FFields.Typed(setting, FFields.Get(Daily).Connection);
  }
}

// The week carries every field the user changed, the daily columns' copies among them; a
// daily field queued with them marks the week as queued.
void TfMain::SendWeek() {
  std::array<TScheduleDay, 7> cached;
  FControl->GetOnOffTimes(cached);
  std::array<TScheduleDay, 7> week;
  for (std::size_t day = 0; day < week.size(); ++day) {
    TScheduleDay& r = week[day];
    const int d = static_cast<int>(day);
    r.DayOfWeek = static_cast<std::uint8_t>(day);
    SetOnTime(r, GridTime(TSetting::On(d), std::nullopt, OnTime(cached[day])));
    SetOffTime(r, GridTime(TSetting::Off(d), std::nullopt, OffTime(cached[day])));
  }
  std::uint32_t connection =
      EditConnection({TSetting{TSetting::DailyPowerOn}, TSetting{TSetting::DailyPowerOff}});
  for (const int day : kGridDays) {
    connection = std::min(connection, EditConnection({TSetting::On(day), TSetting::Off(day)}));
  }
  const TWeekTicket ticket = FControl->SetOnOffTimes(week, connection);
  QStringList notSent;
  for (const int day : kGridDays) {
    const TEditId id = ticket.Days[static_cast<std::size_t>(day)];
    const TTake take = ticket.Taken() && id == kNoEdit ? tkUnchanged : ticket.Take;
    const bool typed =
        FFields.HoldsUserText(TSetting::On(day)) || FFields.HoldsUserText(TSetting::Off(day));
    if (typed && (take == tkNotConnected || take == tkOldConnection)) {
      notSent << DayName(day);
    }
    SettleSend(take, id, {TSetting::On(day), TSetting::Off(day)}, QString());
  }
  for (const TSetting daily :
       {TSetting{TSetting::DailyPowerOn}, TSetting{TSetting::DailyPowerOff}}) {
    if (!FFields.HoldsUserText(daily)) continue;
    SetPhase(daily, ticket.Take == tkBusy ? fpQueued : fpShown);
  }
  if (!notSent.isEmpty()) ShowStatus(NotTakenStatusText(TNotTaken::NotSent, notSent));
}

void TfMain::CecPicked(TSetting Setting) {
  FieldTyped(Setting);
  if (!FMovingInCecList) SendCec();
}

// The value the user picked goes with the device's value of the other, which may lie outside
// its list (an HDMI input of 9) and is then written back as the device holds it.
void TfMain::SendCec() {
  const TCecParams cached = FControl->GetCecParams();
  // The entry of a value outside the list carries that value (see ShowCec).
  const auto value = [this](TSetting Setting, std::uint8_t Kept) {
    if (!FFields.HoldsUserText(Setting)) return Kept;
    const QComboBox* field = Field(Setting);
    const QVariant outside = field->itemData(ItemIndex(field));
    return static_cast<std::uint8_t>(outside.isValid() ? outside.toInt() : ItemIndex(field) + 1);
  };
  constexpr TSetting address{TSetting::CecAddress};
  constexpr TSetting input{TSetting::TvInput};
  TCecParams r;
  r.LogicalAddress = value(address, cached.LogicalAddress);
  r.HdmiInput = value(input, cached.HdmiInput);
  const TTicket ticket = FControl->SetCecParams(r, EditConnection({address, input}));
  SettleSend(ticket.Take, ticket.Id, {address, input}, CecSettingCaption());
}

// One queued edit a tick: once it is posted the mailbox is busy until the worker takes it.
void TfMain::SendQueued() {
  if (!FControl->MailboxFree()) return;
  const auto queued = [this](TSetting A, TSetting B) {
    return FFields.Phase(A) == fpQueued || FFields.Phase(B) == fpQueued;
  };
  if (queued({TSetting::CecAddress}, {TSetting::TvInput})) {
    SendCec();
    return;
  }
  if (queued({TSetting::DailyPowerOn}, {TSetting::DailyPowerOff})) {
    SendWeek();
    return;
  }
  for (int day = 0; day < 7; ++day) {
    if (queued(TSetting::On(day), TSetting::Off(day))) {
      SendDay(day, std::nullopt);
      return;
    }
  }
}

void TfMain::ConnectClicked() { ConnectTyped(PortField->currentText().toStdString()); }

// The port in the field is asked first; a connection whose device answers stays.
void TfMain::SearchClicked() {
  FControl->StartSearch(ResolvePortName(PortField->currentText().toStdString(), FLister).Path);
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
