#include "ui/main.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

namespace qev {

namespace {

void SetOnTime(TDaySchedule& Day, const TfMain::TTimeField& Time) {
  Day.OnEnabled = Time.Enabled;
  Day.OnSecond = Time.Second;
  Day.OnMinute = Time.Minute;
  Day.OnHour = Time.Hour;
}

void SetOffTime(TDaySchedule& Day, const TfMain::TTimeField& Time) {
  Day.OffEnabled = Time.Enabled;
  Day.OffSecond = Time.Second;
  Day.OffMinute = Time.Minute;
  Day.OffHour = Time.Hour;
}

TfMain::TTimeField OnTime(const TDaySchedule& Day) {
  return {Day.OnEnabled, Day.OnSecond, Day.OnMinute, Day.OnHour};
}

TfMain::TTimeField OffTime(const TDaySchedule& Day) {
  return {Day.OffEnabled, Day.OffSecond, Day.OffMinute, Day.OffHour};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Editors and commands.

void TfMain::cbbGetTimeByTag(int Tag, std::uint8_t& Enabled, std::uint8_t& Second,
                             std::uint8_t& Minute, std::uint8_t& Hour) {
  QComboBox* combo = GridCombo(Tag);
  if (combo == nullptr) return;
  if (ItemIndex(combo) == 0) {
    Enabled = 0;
    Second = 0;
    Minute = 0;
    Hour = 0;
    return;
  }
  const TTimeOfDay time = StrToTime(combo->currentText().toStdString());
  Enabled = 1;
  Second = static_cast<std::uint8_t>(time.Second);
  Minute = static_cast<std::uint8_t>(time.Minute);
  Hour = static_cast<std::uint8_t>(time.Hour);
}

TfMain::TTimeField TfMain::GridTime(int Tag, const QObject* Left, const TTimeField& Kept) {
  TTimeField time = Kept;
  const QComboBox* combo = GridCombo(Tag);
  if (combo == Left) {
    cbbGetTimeByTag(Tag, time.Enabled, time.Second, time.Minute, time.Hour);
    return time;
  }
  // A field the user did not change goes as the controller shows it: the device's value, or
  // the edit of it still waiting, never a text loaded from a previous connection.
  if (combo == nullptr || !FFields.HoldsUserText(combo)) return Kept;
  try {
    cbbGetTimeByTag(Tag, time.Enabled, time.Second, time.Minute, time.Hour);
  } catch (const EConvertError&) {
    // Its box came when that field was left; until it is corrected the device keeps its value.
    return Kept;
  }
  return time;
}

std::array<QComboBox*, 2> TfMain::DayFields(int Day) const {
  return {GridCombo(PowerOnTag(Day)), GridCombo(PowerOffTag(Day))};
}

void TfMain::FieldTyped(QComboBox* Field) { FFields.Typed(Field, FShownConnections); }

void TfMain::FieldActivated(QComboBox* Field) {
  if (FFields.Echo(Field)) return;
  FieldTyped(Field);
}

// The connection an edit of these fields is for: the earliest one any of them was changed for,
// so that text made for a previous device is refused, never written to the next.
std::uint32_t TfMain::EditConnection(std::initializer_list<const QComboBox*> Fields) const {
  std::uint32_t connection = FShownConnections;
  for (const QComboBox* field : Fields) {
    if (field != nullptr && FFields.HoldsUserText(field)) {
      connection = std::min(connection, FFields.Get(field).Connection);
    }
  }
  return connection;
}

// Leaving an editable field goes through eventFilter, as does the wheel: a combo follows it
// only while it has the keyboard focus, and the wheel never gives the focus.
void TfMain::ConnectFieldEdits() {
  for (QComboBox* combo : findChildren<QComboBox*>()) {
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(this);
    if (combo->parent() != pnl_DeviceSettings || !combo->isEditable()) continue;
    if (GridRow(Tag(combo)) == 0) continue;  // the daily combos mark the days they copy into
    connect(combo, &QComboBox::activated, this, [this, combo] { FieldActivated(combo); });
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo] { FieldTyped(combo); });
  }
}

void TfMain::cbb_day0_power_on_timeExit(QObject* Sender) {
  auto* left = qobject_cast<QComboBox*>(Sender);
  if (left == nullptr || FFields.Phase(left) != fpTyping) return;
  SendDay(GridDay(Tag(left)), left);
}

// Left is the field the user left (its text must be a time: an error box otherwise), or null
// for a queued day sent by a tick. The controller refuses a request while another waits for
// its worker (a television status can hold it for seconds): the day is then queued.
void TfMain::SendDay(int Day, const QObject* Left) {
  std::array<TScheduleDay, 7> cached;
  FControl->GetOnOffTimes(cached);
  const auto& day = cached[static_cast<std::size_t>(Day)];
  TScheduleDay r;
  r.DayOfWeek = static_cast<std::uint8_t>(Day);
  try {
    SetOnTime(r, GridTime(PowerOnTag(Day), Left, OnTime(day)));
    SetOffTime(r, GridTime(PowerOffTag(Day), Left, OffTime(day)));
  } catch (const EConvertError&) {
    // The box says why; once the user has left the field it shows the device's value again.
    if (auto* left = qobject_cast<const QComboBox*>(Left)) FFields.Set(left, fpRefused);
    throw;
  }
  const auto fields = DayFields(Day);
  const TTicket ticket = FControl->SetOnOffTime(r, EditConnection({fields[0], fields[1]}));
  SettleSend(ticket.Take, ticket.Id, fields, DayName(Day));
}

// What a request's answer does to the fields of its setting: only fields the user changed move
// unless the edit was taken, which concerns the whole setting.
void TfMain::SettleSend(TTake Take, TEditId Id, const std::array<QComboBox*, 2>& Fields,
                        const QString& Setting) {
  for (QComboBox* field : Fields) {
    if (field == nullptr) continue;
    const bool typed = FFields.HoldsUserText(field);
    switch (Take) {
      case tkTaken:
        FFields.Set(field, fpSent, Id);
        break;
      case tkUnchanged:
        if (typed) FFields.Set(field, fpShown);
        break;
      case tkBusy:
        if (typed) FFields.Set(field, fpQueued);
        break;
      default:
        if (typed) FFields.Set(field, fpRefused);
        break;
    }
  }
  if (!Setting.isEmpty() && (Take == tkNotConnected || Take == tkOldConnection)) {
    ShowStatus(NotTakenStatusText(TNotTaken::NotSent, {Setting}));
  }
}

void TfMain::cbbPowerOnTimeChange(QObject* Sender) {
  auto* sender = qobject_cast<QComboBox*>(Sender);
  if (sender == nullptr || sender->currentText().isEmpty()) return;
  const QString text = sender->currentText();
  FieldTyped(sender);
  // Only a time or an entry of the list goes into the days; a text on its way to being one
  // ("7", "7:") or a mistake stays in the daily field alone.
  const int index = sender->findText(text);
  if (index < 0) {
    try {
      StrToTime(text.toStdString());
    } catch (const EConvertError&) {
      return;
    }
  }
  for (QObject* child : sender->parent()->children()) {
    auto* combo = qobject_cast<QComboBox*>(child);
    if (combo == nullptr || combo == sender || GridRow(Tag(combo)) != Tag(sender)) continue;
    SetItemIndex(combo, index);
    SetComboText(combo, text);
    FFields.Typed(combo, FFields.Get(sender).Connection);
  }
}

void TfMain::cbbPowerOnTimeExit(QObject* Sender) {
  auto* sender = qobject_cast<QComboBox*>(Sender);
  if (sender == nullptr || FFields.Phase(sender) != fpTyping) return;
  const QString text = sender->currentText();
  if (text.isEmpty()) return;
  if (sender->findText(text) < 0) {
    try {
      StrToTime(text.toStdString());
    } catch (const EConvertError&) {
      FFields.Set(sender, fpRefused);
      throw;
    }
  }
  SendWeek();
}

// The week carries every field the user changed, the daily columns' copies among them; a
// daily field queued with them marks the week as queued.
void TfMain::SendWeek() {
  std::array<TScheduleDay, 7> cached;
  FControl->GetOnOffTimes(cached);
  std::array<TScheduleDay, 7> week;
  for (std::size_t day = 0; day < week.size(); ++day) {
    TScheduleDay& r = week[day];
    r.DayOfWeek = static_cast<std::uint8_t>(day);
    SetOnTime(r, GridTime(PowerOnTag(static_cast<int>(day)), nullptr, OnTime(cached[day])));
    SetOffTime(r, GridTime(PowerOffTag(static_cast<int>(day)), nullptr, OffTime(cached[day])));
  }
  std::uint32_t connection = EditConnection({cbbPowerOnTime, cbbPowerOffTime});
  for (const int day : kGridDays) {
    connection = std::min(connection, EditConnection({DayFields(day)[0], DayFields(day)[1]}));
  }
  const TWeekTicket ticket = FControl->SetOnOffTimes(week, connection);
  QStringList notSent;
  for (const int day : kGridDays) {
    const TEditId id = ticket.Days[static_cast<std::size_t>(day)];
    const TTake take = ticket.Taken() && id == kNoEdit ? tkUnchanged : ticket.Take;
    const bool typed =
        FFields.HoldsUserText(DayFields(day)[0]) || FFields.HoldsUserText(DayFields(day)[1]);
    if (typed && (take == tkNotConnected || take == tkOldConnection)) {
      notSent << DayName(day);
    }
    SettleSend(take, id, DayFields(day), QString());
  }
  for (QComboBox* daily : {cbbPowerOnTime, cbbPowerOffTime}) {
    if (!FFields.HoldsUserText(daily)) continue;
    FFields.Set(daily, ticket.Take == tkBusy ? fpQueued : fpShown);
  }
  if (!notSent.isEmpty()) ShowStatus(NotTakenStatusText(TNotTaken::NotSent, notSent));
}

void TfMain::cbb_LogicalAddrChange(QObject* Sender) {
  auto* picked = qobject_cast<QComboBox*>(Sender);
  if (picked == nullptr) return;
  FieldTyped(picked);
  SendCec();
}

// The value the user picked goes with the device's value of the other, which may lie outside
// its list (an HDMI input of 9) and is then written back as the device holds it.
void TfMain::SendCec() {
  const TCecParams cached = FControl->GetCecParams();
  const auto value = [this](const QComboBox* Combo, std::uint8_t Kept) {
    return FFields.HoldsUserText(Combo) ? static_cast<std::uint8_t>(ItemIndex(Combo) + 1) : Kept;
  };
  TCecParams r;
  r.LogicalAddress = value(cbb_LogicalAddr, cached.LogicalAddress);
  r.HdmiInput = value(cbb_TVInput, cached.HdmiInput);
  const TTicket ticket = FControl->SetCecParams(r, EditConnection({cbb_LogicalAddr, cbb_TVInput}));
  SettleSend(ticket.Take, ticket.Id, {cbb_LogicalAddr, cbb_TVInput}, CecSettingCaption());
}

// One queued edit a tick: once it is posted the mailbox is busy until the worker takes it.
void TfMain::SendQueued() {
  if (!FControl->MailboxFree()) return;
  if (FFields.Phase(cbb_LogicalAddr) == fpQueued || FFields.Phase(cbb_TVInput) == fpQueued) {
    SendCec();
    return;
  }
  if (FFields.Phase(cbbPowerOnTime) == fpQueued || FFields.Phase(cbbPowerOffTime) == fpQueued) {
    SendWeek();
    return;
  }
  for (int day = 0; day < 7; ++day) {
    const auto fields = DayFields(day);
    if (FFields.Phase(fields[0]) == fpQueued || FFields.Phase(fields[1]) == fpQueued) {
      SendDay(day, nullptr);
      return;
    }
  }
}

void TfMain::btn_DeviceConnectClick() { ConnectTyped(cbbAdapterPort->currentText().toStdString()); }

void TfMain::btn_DeviceSearchClick() { FControl->StartSearch(); }

// A command the device is asked to carry out; its outcome is looked at by the ticks. One the
// controller is too busy to take waits for a tick that finds it free (a later press of another
// command takes its place, and the one replaced is named); one refused for the connection is
// named at once.
void TfMain::Ask(const TTicket& Ticket, TDeviceCommand Command) {
  if (Ticket.Taken()) {
    FAsked.push_back({Ticket.Id, FShownConnections, Command});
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

void TfMain::btn_TimeSyncClick() {
  Ask(PostCommand(TDeviceCommand::SyncTime), TDeviceCommand::SyncTime);
}

void TfMain::btn_TVPowerOnClick() { Ask(PostCommand(TDeviceCommand::TvOn), TDeviceCommand::TvOn); }

void TfMain::btn_TVPowerOffClick() {
  Ask(PostCommand(TDeviceCommand::TvOff), TDeviceCommand::TvOff);
}

void TfMain::btn_TVGetStatusClick() {
  Ask(PostCommand(TDeviceCommand::TvState), TDeviceCommand::TvState);
}

}  // namespace qev
