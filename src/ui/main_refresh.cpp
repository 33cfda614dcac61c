#include "ui/main.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <algorithm>
#include <chrono>
#include <utility>

namespace qev {

namespace {

const QColor clOlive(128, 128, 0);
// A clock reading older than this is no longer shown as the device's clock: the refresh reads
// it every second, and a read that needs all its attempts takes under four.
constexpr std::uint32_t kClockShownMs = 5000;

QDateTime PcDateTime(const TCalendarTime& Time) {
  return QDateTime(QDate(Time.Year, Time.Month, Time.Day),
                   QTime(Time.Hour, Time.Minute, Time.Second, Time.Millisecond));
}
// A marked field: amber on pale yellow while the device's value is unknown, red on pale red
// while it shows the device's value after the device did not take the user's edit (the first
// wins when both hold, as the tooltip does).
const QString kMarkSheet = QStringLiteral(
    "QComboBox[refused=\"true\"] { border: 2px solid #c62828; background-color: #ffd6d6; }"
    "QComboBox[unconfirmed=\"true\"] { border: 2px solid #b07800; background-color: #fff0aa; }"
    "QComboBox QLineEdit { background: transparent; }");

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refresh.

// Each tick first looks at the outcomes of what was sent (a drop at a loss shows while the
// connection is down), then either follows a change of the connection (and does nothing
// else), or, while connected, shows the steady refresh.
void TfMain::tmr_updateTimer() {
  if (!FControl) return;
  const QString notTaken = SettleOutcomes();
  if (ShowConnectionChange(notTaken)) return;
  std::array<TScheduleDay, 7> times;
  if (!notTaken.isEmpty()) {
    // While the connection is down the text says so too, and the fields concerned show the
    // last values read from the device.
    if (FShownState != stConnected) FNotTakenWhileDown << notTaken;
    ShowStatus(FShownState == stConnected
                   ? notTaken
                   : ConnectionStateText(FControl->GetState(), FControl->GetPortName(),
                                         FControl->GetOpenError()) +
                         QStringLiteral(". ") + notTaken);
    FControl->GetOnOffTimes(times);
    updateTimes(times);
  }
  if (FShownState != stConnected) return;
  SendQueued();
  SendWaitingCommand();
  ShowClock();
  FControl->RequestRefresh();
  ShowStatusAndCec();
  FControl->GetOnOffTimes(times);
  updateTimes(times);
  ShowRetry();
}

bool TfMain::ShowConnectionChange(const QString& NotTaken) {
  const TConnectionState state = FControl->GetState();
  // A reconnect may have gone from connected through connecting back to connected since the
  // last tick; the new connection is a change all the same.
  const std::uint32_t connections = FControl->GetConnectionCount();
  const bool newConnection = state == stConnected && connections != FShownConnections;
  if (state == FShownState && !newConnection) return false;
  FShownState = state;
  FShownConnections = connections;
  // What the device did not take stays named through the states of a loss and its retries,
  // until a connection is made. A command asked before stays asked: its outcome (dropped or
  // cut off at the loss) is named once it is in; one still waiting to be sent never will be.
  QStringList notTaken;
  if (FShownState != stConnected) notTaken << FNotTakenWhileDown;
  if (!NotTaken.isEmpty()) notTaken << NotTaken;
  if (FWaitingCommand) notTaken << CommandNotSentStatusText(FWaitingCommand->Command);
  FWaitingCommand.reset();
  FRetryText.clear();
  const QString notSent = ForgetUnsent(FShownState == stConnected);
  if (!notSent.isEmpty()) notTaken << notSent;
  notTaken.removeDuplicates();
  FNotTakenWhileDown = FShownState == stConnected ? QStringList() : notTaken;
  QString text = ConnectionStateText(state, FControl->GetPortName(), FControl->GetOpenError());
  if (!notTaken.isEmpty()) text += QStringLiteral(". ") + notTaken.join(QStringLiteral(". "));
  if (FShownState == stConnected) {
    LoadConnectedDevice();
  } else {
    PanelControlsSetEnabled(pnl_DeviceSettings, false);
    SetCaption(lbl_DeviceName, tr("нет подключения"));
    std::array<TScheduleDay, 7> times;
    FControl->GetOnOffTimes(times);
    updateTimes(times);
  }
  ShowStatus(text);
  return true;
}

// At a change of the connection: what the user changed and did not send was meant for the
// device that has gone. A field still being typed into keeps its text (and the connection it
// is for); a queued one was left already and goes, focused or not. At a new connection the
// daily column, which holds no value of the device, empties.
QString TfMain::ForgetUnsent(bool NewConnection) {
  QStringList names;
  for (const int day : kGridDays) {
    bool forgotten = false;
    for (QComboBox* field : DayFields(day)) {
      if (!FFields.HoldsUserText(field)) continue;
      if (FFields.Phase(field) == fpTyping && HoldsFocus(field)) continue;
      FFields.Set(field, fpRefused);
      forgotten = true;
    }
    if (forgotten) names << DayName(day);
  }
  if (FFields.HoldsUserText(cbb_LogicalAddr) || FFields.HoldsUserText(cbb_TVInput)) {
    for (QComboBox* cec : {cbb_LogicalAddr, cbb_TVInput}) {
      if (FFields.HoldsUserText(cec)) FFields.Set(cec, fpRefused);
    }
    names << CecSettingCaption();
  }
  for (QComboBox* daily : {cbbPowerOnTime, cbbPowerOffTime}) {
    if (!NewConnection || (HoldsFocus(daily) && FFields.Phase(daily) == fpTyping)) continue;
    daily->setCurrentIndex(-1);
    daily->setEditText(QString());
    FFields.Set(daily, fpShown);
  }
  if (names.isEmpty()) return QString();
  return NotTakenStatusText(TNotTaken::NotSent, names);
}

// The fields sent as an edit whose outcome is in: stored, they show the device again; not
// taken, they show the device's value, marked, and the text returned names the settings: sent
// and not acknowledged, sent and cut off by the end of the connection (the device may hold
// either), or never sent.
QString TfMain::SettleOutcomes() {
  QStringList notAcknowledged;
  QStringList dropped;
  QStringList notSent;
  const auto settle = [&](const std::array<QComboBox*, 2>& Fields, const QString& Name) {
    bool named = false;
    for (QComboBox* field : Fields) {
      const TFieldEdit e = FFields.Get(field);
      if (e.Phase != fpSent) continue;
      const TEditResult result = FControl->GetOutcome(e.Id);
      if (result == erPending) continue;
      FFields.Set(field, result == erStored ? fpShown : fpRefused);
      if (result == erStored || named) continue;
      named = true;
      (result == erDropped ? notSent : result == erCutOff ? dropped : notAcknowledged) << Name;
    }
  };
  for (const int day : kGridDays) settle(DayFields(day), DayName(day));
  settle({cbb_LogicalAddr, cbb_TVInput}, CecSettingCaption());
  QStringList texts;
  if (!notAcknowledged.isEmpty()) {
    texts << NotTakenStatusText(TNotTaken::NotAcknowledged, notAcknowledged);
  }
  if (!dropped.isEmpty()) texts << NotTakenStatusText(TNotTaken::Dropped, dropped);
  if (!notSent.isEmpty()) texts << NotTakenStatusText(TNotTaken::NotSent, notSent);
  SettleAsked(texts);
  return texts.join(QStringLiteral(". "));
}

// The commands asked of the device: the television's state is shown once answered, on the
// connection it was asked on; any command the device did not acknowledge, or that the end of
// a connection dropped or cut off, is named.
void TfMain::SettleAsked(QStringList& Texts) {
  std::vector<TAsked> waiting;
  const std::uint32_t connection = FControl->GetConnectionCount();
  for (const TAsked& asked : FAsked) {
    switch (FControl->GetOutcome(asked.Id)) {
      case erPending:
        waiting.push_back(asked);
        break;
      case erNotAcknowledged:
        Texts << NotAnsweredStatusText(asked.Command);
        break;
      case erCutOff:
        Texts << CommandCutOffStatusText(asked.Command);
        break;
      case erDropped:
        Texts << CommandNotSentStatusText(asked.Command);
        break;
      case erStored:
        // A state answered on the previous connection is that television's, not this one's.
        if (asked.Command == TDeviceCommand::TvState && asked.Connection == connection) {
          Texts << TvPowerStatusText(FControl->GetTvPowerState());
        }
        break;
    }
  }
  FAsked = std::move(waiting);
}

void TfMain::ShowRetry() {
  const TEditId id = FControl->GetRetriedRequest();
  const QString what = id == kNoEdit ? QString() : RequestName(id);
  if (!what.isEmpty()) {
    FRetryText = RetryingStatusText(what);
    ShowStatus(FRetryText);
  } else if (!FRetryText.isEmpty()) {
    if (status_bar_panel0->text() == FRetryText) {
      ShowStatus(ConnectionStateText(FControl->GetState(), FControl->GetPortName(),
                                     FControl->GetOpenError()));
    }
    FRetryText.clear();
  }
}

// The setting whose fields were sent as request Id, or the command asked as it.
QString TfMain::RequestName(TEditId Id) const {
  for (const int day : kGridDays) {
    for (QComboBox* field : DayFields(day)) {
      const TFieldEdit e = FFields.Get(field);
      if (e.Phase == fpSent && e.Id == Id) return DayName(day);
    }
  }
  const TFieldEdit cec = FFields.Get(cbb_LogicalAddr);
  if (cec.Phase == fpSent && cec.Id == Id) return CecSettingCaption();
  for (const TAsked& asked : FAsked) {
    if (asked.Id == Id) return CommandCaption(asked.Command);
  }
  return {};
}

// Only a clock read on this connection and lately is the device's: otherwise the label is
// empty. The drift is the device's time against the PC's at the moment of the read.
void TfMain::ShowClock() {
  const TClockReading reading = FControl->GetClockReading();
  const bool current =
      reading.Read && reading.Connection == FShownConnections && reading.AgeMs <= kClockShownMs;
  SetCaption(lbl_Time, current ? ClockToText(reading.Time) : QString());
  // Like the other labels it is as wide as its text, so the drift colour marks the text only.
  lbl_Time->resize(std::min(lbl_Time->sizeHint().width(), FTimeLabelRoom), lbl_Time->height());
  const std::chrono::milliseconds drift(
      current ? PcDateTime(reading.PcTime).msecsTo(ClockToDateTime(reading.Time)) : 0);
  SetBackground(lbl_Time, ClockDrifts(drift) ? clOlive : BtnFace());
}

// Unlike the load of a new connection, the steady refresh selects a CEC entry without asking
// whether the list holds it: a value outside the list selects nothing. A pick the user made
// stays until its outcome is in.
void TfMain::ShowStatusAndCec() {
  const TDeviceStatus status = FControl->GetDeviceStatus();
  SetCaption(lbl_PlayerStatus, PlayerText(status));
  SetCaption(lbl_WorkMode, WorkModeText(status));
  const TUnconfirmed unconfirmed = FControl->GetUnconfirmed();
  for (QComboBox* cec : {cbb_LogicalAddr, cbb_TVInput}) MarkField(cec, unconfirmed.Cec);
  if (!FFields.ShowsDevice(cbb_LogicalAddr) || !FFields.ShowsDevice(cbb_TVInput) ||
      cbb_LogicalAddr->view()->isVisible() || cbb_TVInput->view()->isVisible()) {
    return;
  }
  const TCecParams cec = FControl->GetCecParams();
  SetItemIndex(cbb_LogicalAddr, cec.LogicalAddress - 1);
  SetItemIndex(cbb_TVInput, cec.HdmiInput - 1);
  for (QComboBox* combo : {cbb_LogicalAddr, cbb_TVInput}) FFields.Reloaded(combo);
}

void TfMain::LoadConnectedDevice() {
  PanelControlsSetEnabled(pnl_DeviceSettings, true);
  SetComboText(cbbAdapterPort, ToQString(ShownPortName(FControl->GetPortName())));
  SetCaption(lbl_DeviceName, ToQString(PrintableText(FControl->GetDeviceName())));
  const TDeviceStatus status = FControl->GetDeviceStatus();
  SetCaption(lbl_PlayerStatus, PlayerText(status));
  SetCaption(lbl_WorkMode, WorkModeText(status));
  if (FFields.ShowsDevice(cbb_LogicalAddr) && FFields.ShowsDevice(cbb_TVInput)) {
    const TCecParams cec = FControl->GetCecParams();
    if (cbb_LogicalAddr->count() >= cec.LogicalAddress) {
      SetItemIndex(cbb_LogicalAddr, cec.LogicalAddress - 1);
    }
    if (cbb_TVInput->count() >= cec.HdmiInput) SetItemIndex(cbb_TVInput, cec.HdmiInput - 1);
  }
  std::array<TScheduleDay, 7> times;
  FControl->GetOnOffTimes(times);
  updateTimes(times, true);
}

bool TfMain::HoldsFocus(const QComboBox* Combo) const {
  return Combo->hasFocus() || Combo->view()->isVisible();
}

// A field's marks: unknown device value, or an edit the device did not take. Each is a
// dynamic property that the field's style sheet draws as a coloured frame and background, the
// tooltip and the accessible description that say why; an unmarked field has none of them.
void TfMain::MarkField(QComboBox* Field, bool Unconfirmed) {
  const bool refused = FFields.Phase(Field) == fpRefused;
  const QString tip = Unconfirmed ? UnconfirmedTip() : refused ? RefusedTip() : QString();
  if (Field->property("unconfirmed").toBool() != Unconfirmed ||
      Field->property("refused").toBool() != refused) {
    Field->setProperty("unconfirmed", Unconfirmed);
    Field->setProperty("refused", refused);
    // A style sheet is set on a marked field alone: an unmarked one keeps the platform's look.
    Field->setStyleSheet(Unconfirmed || refused ? kMarkSheet : QString());
    Field->style()->unpolish(Field);
    Field->style()->polish(Field);
    Field->update();
  }
  if (Field->toolTip() != tip) Field->setToolTip(tip);
  if (Field->accessibleDescription() != tip) Field->setAccessibleDescription(tip);
}

// The device's value goes into a field that shows the device and is not in the user's hands;
// the load of a new connection writes also a field that only has the focus, so that nothing
// shown stems from the previous device.
void TfMain::updateTimes(const std::array<TScheduleDay, 7>& Times, bool NewConnection) {
  const TUnconfirmed unconfirmed = FControl->GetUnconfirmed();
  for (int day = 0; day < 7; ++day) {
    const TScheduleDay& r = Times[static_cast<std::size_t>(day)];
    const std::pair<int, QString> fields[] = {
        {PowerOnTag(day),
         r.OnEnabled == 1 ? TimeToText(r.OnSecond, r.OnMinute, r.OnHour) : QString()},
        {PowerOffTag(day),
         r.OffEnabled == 1 ? TimeToText(r.OffSecond, r.OffMinute, r.OffHour) : QString()},
    };
    for (const auto& [tag, text] : fields) {
      QComboBox* combo = GridCombo(tag);
      if (combo == nullptr) continue;
      MarkField(combo, unconfirmed.Days[static_cast<std::size_t>(day)]);
      if (!FFields.ShowsDevice(combo) || (!NewConnection && HoldsFocus(combo))) continue;
      cbbSetTimeByTag(tag, text);
      FFields.Reloaded(combo);
    }
  }
  // A daily text the error box refused goes once the user has left it.
  for (QComboBox* daily : {cbbPowerOnTime, cbbPowerOffTime}) {
    if (FFields.Phase(daily) != fpRefused || HoldsFocus(daily)) continue;
    daily->setCurrentIndex(-1);
    daily->setEditText(QString());
    FFields.Set(daily, fpShown);
  }
}

void TfMain::cbbSetTimeByTag(int Tag, const QString& Text) {
  QComboBox* combo = GridCombo(Tag);
  if (combo == nullptr) return;
  if (Text.isEmpty()) {
    SetItemIndex(combo, 0);
  } else {
    SetComboText(combo, Text);
  }
}

QString TfMain::TimeToText(std::uint8_t Second, std::uint8_t Minute, std::uint8_t Hour) {
  return ToQString(TimeText(Second, Minute, Hour));
}

QString TfMain::ClockToText(const TDeviceTime& Time) { return ClockText(Time); }

QDateTime TfMain::ClockToDateTime(const TDeviceTime& Time) {
  const QDate date(2000 + Time.Year, Time.Month, Time.Day);
  const QTime clock(Time.Hour, Time.Minute, Time.Second, 0);
  if (!date.isValid() || !clock.isValid()) return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
  return QDateTime(date, clock);
}

}  // namespace qev
