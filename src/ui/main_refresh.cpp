#include "ui/main.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

namespace qev {

namespace {

// The clock label's background while the device clock drifts from the PC's.
const QColor kDriftColour(128, 128, 0);
// A clock reading older than this is no longer shown as the device's clock: the refresh reads
// it every second, and a read that needs all its attempts takes under four.
constexpr std::uint32_t kClockShownMs = 5000;

// The device's time against the PC's at the moment of the read.
std::chrono::milliseconds Drift(const TClockReading& Reading) {
  return std::chrono::milliseconds(TfMain::ClockDriftMs(Reading.PcTime, Reading.Time));
}

// In whole seconds, truncated toward zero as the drift colour counts them.
std::int64_t DriftSeconds(const TClockReading& Reading) {
  return std::chrono::duration_cast<std::chrono::seconds>(Drift(Reading)).count();
}

// A marked field: amber on pale yellow while the device's value is unknown, red on pale red
// while it shows the device's value after the device did not take the user's edit (the first
// wins when both hold, as the tooltip does), purple on pale purple while the device holds a
// time no day has, dashed blue on pale blue while a CEC field shows a value of the device that
// its list does not offer.
const QString kMarkSheet = QStringLiteral(
    "QComboBox[outside=\"true\"] { border: 2px dashed #1f5fa8; background-color: #dce8f7; }"
    "QComboBox[impossible=\"true\"] { border: 2px solid #6a1b9a; background-color: #f0dcf5; }"
    "QComboBox[refused=\"true\"] { border: 2px solid #c62828; background-color: #ffd6d6; }"
    "QComboBox[unconfirmed=\"true\"] { border: 2px solid #b07800; background-color: #fff0aa; }"
    "QComboBox QLineEdit { background: transparent; }");

// Why the device did not take an edit with this outcome (any but erStored).
TNotTaken NotTakenOf(TEditResult Result) {
  return Result == erDropped     ? TNotTaken::NotSent
         : Result == erCutOff    ? TNotTaken::Dropped
         : Result == erNotStored ? TNotTaken::NotStored
                                 : TNotTaken::NotAcknowledged;
}

// The status texts of Names, by why in the order of kNotTakenReasons.
QStringList NotTakenTexts(const std::array<QStringList, 4>& Names) {
  QStringList texts;
  for (const TNotTaken why : kNotTakenReasons) {
    const QStringList& named = Names[static_cast<std::size_t>(why)];
    if (!named.isEmpty()) texts << NotTakenStatusText(why, named);
  }
  return texts;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refresh.

// Each tick shows what the controller knows and, while connected, asks for the steady refresh.
void TfMain::Tick() {
  if (FControl && ShowController()) FControl->RequestRefresh();
}

// The worker told of a change: shown at once, once for all the changes told since the last.
// Whoever paces the ticks itself paces this too.
void TfMain::ControllerChanged() {
  FChangeQueued.store(false);
  if (FControl && !FClosing && FTickTimer->isActive()) ShowController();
}

// First the outcomes of what was sent (a drop at a loss shows while the connection is down),
// then what the controller holds, read at one moment after them: either a change of the
// connection is followed (and nothing else), or, while connected, the steady refresh is shown
// and true returned.
bool TfMain::ShowController() {
  TSettledEdits edits;
  QStringList texts(SettleOutcomes(edits));
  const QString loaded = SettleLoad();
  if (!loaded.isEmpty()) texts << loaded;
  texts.removeAll(QString());
  FSeen = FControl->Snapshot();
  if (ShowConnectionChange(edits, texts.join(QStringLiteral(". ")))) return false;
  // The lost edits are named from the controller's list, with each state too.
  const TLostEdits& lost = FSeen.LostEdits;
  bool anyLost = false;
  texts = SettledTexts(edits, lost, anyLost) + texts;
  if (FShownState != stConnected) FNotTakenWhileDown << texts;
  if (const QString lostText = anyLost ? LostEditsText(lost, FShownConnections) : QString();
      !lostText.isEmpty()) {
    texts.prepend(lostText);
  }
  const QString notTaken = texts.join(QStringLiteral(". "));
  if (!notTaken.isEmpty()) {
    // While the connection is down the text says so too, and the fields concerned show the
    // last values read from the device.
    ShowStatus(FShownState == stConnected
                   ? notTaken
                   : ConnectionStateText(FSeen.State, FSeen.PortName, FSeen.OpenError) +
                         QStringLiteral(". ") + notTaken);
    ShowSchedule();
  }
  if (FShownState != stConnected) return false;
  SendQueued();
  SendWaitingCommand();
  AskTvStateAfterSwitch();
  ShowClock();
  ShowStatusAndCec();
  ShowSchedule();
  ShowRetry();
  return true;
}

bool TfMain::ShowConnectionChange(const TSettledEdits& Edits, const QString& NotTaken) {
  const TConnectionState state = FSeen.State;
  // A reconnect may have gone from connected through connecting back to connected since the
  // last tick; the new connection is a change all the same.
  const std::uint32_t connections = FSeen.Connections;
  const bool newConnection = state == stConnected && connections != FShownConnections;
  if (state == FShownState && !newConnection) return false;
  // What the device did not take stays named through the states of a loss and its retries,
  // until a connection is made. A command asked before stays asked: its outcome (dropped or
  // cut off at the loss) is named once it is in; one still waiting to be sent never will be.
  // The edits that the loss left without being known stored are named with the new connection
  // too, unless its device holds them: their fields show what it read, unmarked (ForgetMarks).
  const TLostEdits& lostEdits = FSeen.LostEdits;
  const QString lost = LostEditsText(lostEdits, FShownConnections);
  bool anyLost = false;
  QStringList notTaken = FNotTakenWhileDown + SettledTexts(Edits, lostEdits, anyLost);
  FShownState = state;
  FShownConnections = connections;
  if (!NotTaken.isEmpty()) notTaken << NotTaken;
  if (FWaitingCommand) notTaken << CommandNotSentStatusText(FWaitingCommand->Command);
  FWaitingCommand.reset();
  FTvFollowUp.reset();
  FRetryText.clear();
  const QString notSent = ForgetUnsent(FShownState == stConnected);
  if (!notSent.isEmpty()) notTaken << notSent;
  notTaken.removeDuplicates();
  FNotTakenWhileDown = FShownState == stConnected ? QStringList() : notTaken;
  if (!lost.isEmpty()) notTaken.prepend(lost);
  QString text = ConnectionStateText(state, FSeen.PortName, FSeen.OpenError);
  if (const QString leftAlone =
          state == stNotFound ? SearchLeftAloneText(FSeen.SearchLog) : QString();
      !leftAlone.isEmpty()) {
    text += QStringLiteral(". ") + leftAlone;
  }
  if (!notTaken.isEmpty()) text += QStringLiteral(". ") + notTaken.join(QStringLiteral(". "));
  if (FShownState == stConnected) {
    ForgetMarks();
    LoadConnectedDevice();
  } else {
    SetPanelEnabled(SettingsPanel, false);
    SetCaption(DeviceNameLabel, tr("нет подключения"));
    ShowSchedule();
  }
  ShowStatus(text);
  return true;
}

// At a new connection: a mark belongs to an edit on the connection it was made on, and the
// fields now show what this connection read from the device.
void TfMain::ForgetMarks() {
  for (const TSetting setting : AllSettings()) {
    if (FFields.Phase(setting) == fpRefused) SetPhase(setting, fpShown);
  }
}

// At a change of the connection: what the user changed and did not send was meant for the
// device that has gone. A field still being typed into keeps its text (and the connection it
// is for); a queued one was left already and goes, focused or not. At a new connection the
// daily column, which holds no value of the device, empties.
QString TfMain::ForgetUnsent(bool NewConnection) {
  QStringList names;
  for (const int day : kGridDays) {
    bool forgotten = false;
    for (const TSetting setting : {TSetting::On(day), TSetting::Off(day)}) {
      if (!FFields.HoldsUserText(setting)) continue;
      if (FFields.Phase(setting) == fpTyping && HoldsFocus(setting)) continue;
      SetPhase(setting, fpRefused);
      forgotten = true;
    }
    if (forgotten) names << DayName(day);
  }
  constexpr TSetting cecPair[] = {{TSetting::CecAddress}, {TSetting::TvInput}};
  if (FFields.HoldsUserText(cecPair[0]) || FFields.HoldsUserText(cecPair[1])) {
    for (const TSetting cec : cecPair) {
      if (FFields.HoldsUserText(cec)) SetPhase(cec, fpRefused);
    }
    names << CecSettingCaption();
  }
  for (const TSetting daily :
       {TSetting{TSetting::DailyPowerOn}, TSetting{TSetting::DailyPowerOff}}) {
    if (!NewConnection || (HoldsFocus(daily) && FFields.Phase(daily) == fpTyping)) continue;
    ClearDaily(daily);
  }
  if (names.isEmpty()) return QString();
  return NotTakenStatusText(TNotTaken::NotSent, names);
}

// The fields sent as an edit whose outcome is in: stored, they show the device again; not
// taken, they show the device's value, marked, and the text returned names the settings: sent
// and not acknowledged, sent and cut off by the end of the connection (the device may hold
// either), or never sent; the edits that a lost connection left are named from the controller's
// list of them (LostEditsText).
QString TfMain::SettleOutcomes(TSettledEdits& Edits) {
  for (const int day : kGridDays) {
    SettleSetting({TSetting::On(day), TSetting::Off(day)}, DayName(day), Edits);
  }
  SettleSetting({TSetting{TSetting::CecAddress}, TSetting{TSetting::TvInput}}, CecSettingCaption(),
                Edits);
  QStringList texts;
  SettleAsked(texts);
  return texts.join(QStringLiteral(". "));
}

QStringList TfMain::SettledTexts(const TSettledEdits& Edits, const TLostEdits& Lost,
                                 bool& AnyLost) {
  TNotTakenNames names;
  AnyLost = false;
  for (const TSettledEdit& edit : Edits) {
    if (std::ranges::any_of(Lost.Edits, [&edit](const TLostEdit& L) { return L.Id == edit.Id; })) {
      AnyLost = true;
    } else {
      names[static_cast<std::size_t>(edit.Why)] << edit.Name;
    }
  }
  return NotTakenTexts(names);
}

QString TfMain::LostEditsText(const TLostEdits& Lost, std::uint32_t Connection) {
  if (Connection == 0 || Lost.Connection != Connection) return QString();
  TNotTakenNames names;
  const auto name = [&names](const TLostEdit& Edit, const QString& Name) {
    QStringList& named = names[static_cast<std::size_t>(NotTakenOf(Edit.Outcome))];
    if (Edit.Held != hdHeld && !named.contains(Name)) named << Name;
  };
  for (const int day : kGridDays) {
    for (const TLostEdit& edit : Lost.Edits) {
      if (!edit.Cec && edit.Day == day) name(edit, DayName(day));
    }
  }
  for (const TLostEdit& edit : Lost.Edits) {
    if (edit.Cec) name(edit, CecSettingCaption());
  }
  return NotTakenTexts(names).join(QStringLiteral(". "));
}

// The fields of one setting (a day's pair, the CEC pair) whose edit has its outcome; Name goes
// into Names by why the device did not take it, unless a load waits for it.
void TfMain::SettleSetting(const std::array<TSetting, 2>& Settings, const QString& Name,
                           TSettledEdits& Edits) {
  bool named = false;
  for (const TSetting setting : Settings) {
    const TFieldEdit& e = FFields.Get(setting);
    if (e.Phase != fpSent) continue;
    const TEditId id = e.Id;  // SetPhase clears it
    const TEditResult result = FControl->GetOutcome(id);
    if (result == erPending) continue;
    // An edit of a connection that has ended since is named, and its field shows what the
    // connection now shown read, unmarked.
    const bool earlier = FShownState == stConnected && e.Connection != FShownConnections;
    SetPhase(setting, result == erStored || earlier ? fpShown : fpRefused);
    if (result == erStored || named) continue;
    named = true;
    const TNotTaken why = NotTakenOf(result);
    // A loaded file's setting is named with the whole load's result.
    if (!NoteLoadOutcome(Name, why)) Edits.push_back({id, Name, why});
  }
}

// The commands asked of the device: the television's state is shown once answered, on the
// connection it was asked on; any command the device did not acknowledge, or that the end of
// a connection dropped or cut off, is named.
void TfMain::SettleAsked(QStringList& Texts) {
  std::vector<TAsked> waiting;
  const std::uint32_t connection = FControl->GetConnectionCount();
  for (const TAsked& asked : FAsked) {
    const TEditResult result = FControl->GetOutcome(asked.Id);
    // A state asked after a switch the device did not acknowledge says so first.
    if (asked.Command == TDeviceCommand::TvState && asked.Connection == connection &&
        result != erPending && FTvFollowUp && !FTvFollowUp->Before.isEmpty()) {
      Texts << FTvFollowUp->Before;
    }
    switch (result) {
      case erPending:
        waiting.push_back(asked);
        break;
      case erCutOff:
        Texts << CommandCutOffStatusText(asked.Command);
        break;
      case erDropped:
        Texts << CommandNotSentStatusText(asked.Command);
        break;
      default:
        // What was answered on the previous connection is that device's, not this one's.
        if (asked.Connection == connection || result != erStored) {
          const QString text = AskedOutcomeText(asked, result);
          if (!text.isEmpty()) Texts << text;
        }
        break;
    }
    FollowTelevision(asked, result);
  }
  FAsked = std::move(waiting);
}

// A command answered, or left unanswered: the clock's setting with the drift its clock read
// back shows; the television's state, as the outcome of the switch it follows once it settles.
QString TfMain::AskedOutcomeText(const TAsked& Asked, TEditResult Result) {
  const TClockReading reading = FControl->GetClockReading();
  const bool readBack =
      reading.Read && reading.Connection == Asked.Connection && reading.AgeMs <= kClockShownMs;
  switch (Asked.Command) {
    case TDeviceCommand::SyncTime:
      if (Result == erStored) {
        return readBack ? ClockSetStatusText(DriftSeconds(reading)) : ClockSetUnreadStatusText();
      }
      if (Result == erNotStored && readBack) return ClockNotSetStatusText(DriftSeconds(reading));
      break;
    case TDeviceCommand::TvState:
      if (Result != erStored) break;
      if (FTvFollowUp && TvFollowUpEnds(Result)) {
        return TvSwitchOutcomeText(FTvFollowUp->Switch, FControl->GetTvPowerState());
      }
      return TvPowerStatusText(FControl->GetTvPowerState());
    case TDeviceCommand::TvOn:
    case TDeviceCommand::TvOff:
      if (Result == erStored) return {};
      break;
  }
  return NotAnsweredStatusText(Asked.Command);
}

void TfMain::ShowRetry() {
  const TEditId id = FSeen.RetriedRequest;
  const QString what = id == kNoEdit ? QString() : RequestName(id);
  if (!what.isEmpty()) {
    FRetryText = RetryingStatusText(what);
    ShowStatus(FRetryText);
  } else if (!FRetryText.isEmpty()) {
    if (StatusPanel->text() == FRetryText) {
      ShowStatus(ConnectionStateText(FSeen.State, FSeen.PortName, FSeen.OpenError));
    }
    FRetryText.clear();
  }
}

// The setting whose fields were sent as request Id, or the command asked as it.
QString TfMain::RequestName(TEditId Id) const {
  for (const int day : kGridDays) {
    for (const TSetting setting : {TSetting::On(day), TSetting::Off(day)}) {
      const TFieldEdit& e = FFields.Get(setting);
      if (e.Phase == fpSent && e.Id == Id) return DayName(day);
    }
  }
  const TFieldEdit& cec = FFields.Get({TSetting::CecAddress});
  if (cec.Phase == fpSent && cec.Id == Id) return CecSettingCaption();
  for (const TAsked& asked : FAsked) {
    if (asked.Id == Id) return CommandCaption(asked.Command);
  }
  return {};
}

// Only a clock read on this connection and lately is the device's: otherwise the label is
// empty. The drift is the device's time against the PC's at the moment of the read.
void TfMain::ShowClock() {
  const TClockReading reading = FSeen.Clock;
  const bool current =
      reading.Read && reading.Connection == FShownConnections && reading.AgeMs <= kClockShownMs;
  SetCaption(ClockLabel, current ? ClockText(reading.Time) : QString());
  // Like the other labels it is as wide as its text, so the drift colour marks the text only.
  ClockLabel->resize(std::min(ClockLabel->sizeHint().width(), FTimeLabelRoom),
                     ClockLabel->height());
  const std::chrono::milliseconds drift = current ? Drift(reading) : std::chrono::milliseconds(0);
  SetBackground(ClockLabel, ClockDrifts(drift) ? kDriftColour : ButtonColour());
  // The colour is not all: the drift in seconds beside the button, and said with the clock to a
  // screen reader on the button that sets it.
  SetCaption(DriftLabel, current ? DriftCaption(DriftSeconds(reading)) : QString());
  const QString description =
      current ? ClockDescription(ClockLabel->text(), DriftSeconds(reading)) : QString();
  if (SyncClockButton->accessibleDescription() != description) {
    SyncClockButton->setAccessibleDescription(description);
  }
}

// A pick the user made stays until its outcome is in.
void TfMain::ShowStatusAndCec() {
  const TDeviceStatus status = FSeen.Status;
  SetCaption(PlayerLabel, PlayerText(status));
  SetCaption(WorkModeLabel, WorkModeText(status));
  const TUnconfirmed unconfirmed = FSeen.Unconfirmed;
  constexpr TSetting address{TSetting::CecAddress};
  constexpr TSetting input{TSetting::TvInput};
  if (FFields.ShowsDevice(address) && FFields.ShowsDevice(input) &&
      !CecAddressField->view()->isVisible() && !TvInputField->view()->isVisible()) {
    ShowCec();
  }
  for (const TSetting cec : {address, input}) MarkField(cec, unconfirmed.Cec);
}

// The device's CEC pair in its fields. A value that the list does not offer (an address 0, an
// input 9) is shown as an entry of its own after the list's, which carries the value as its
// data and goes once the device holds a listed value again.
void TfMain::ShowCec() {
  const TCecParams cec = FSeen.Cec;
  const auto show = [](QComboBox* Field, int Listed, int Value, const QString& Outside) {
    if (Value >= 1 && Value <= Listed) {
      SetItemIndex(Field, Value - 1);
      if (Field->count() > Listed) Field->removeItem(Listed);
      return;
    }
    if (Field->count() == Listed) {
      Field->addItem(Outside, Value);
    } else if (Field->itemText(Listed) != Outside) {
      Field->setItemText(Listed, Outside);
      Field->setItemData(Listed, Value);
    }
    SetItemIndex(Field, Listed);
  };
  show(CecAddressField, kListedCecAddresses, cec.LogicalAddress,
       QString::number(cec.LogicalAddress, 16).toUpper());
  show(TvInputField, kListedTvInputs, cec.HdmiInput, QStringLiteral("HDMI%1").arg(cec.HdmiInput));
  for (const TSetting setting : {TSetting{TSetting::CecAddress}, TSetting{TSetting::TvInput}}) {
    Reloaded(setting);
  }
}

void TfMain::LoadConnectedDevice() {
  SetPanelEnabled(SettingsPanel, true);
  SetComboText(PortField, ToQString(ShownPortName(FSeen.PortName)));
  SetCaption(DeviceNameLabel, ToQString(PrintableText(FSeen.DeviceName)));
  const TDeviceStatus status = FSeen.Status;
  SetCaption(PlayerLabel, PlayerText(status));
  SetCaption(WorkModeLabel, WorkModeText(status));
  if (FFields.ShowsDevice({TSetting::CecAddress}) && FFields.ShowsDevice({TSetting::TvInput})) {
    ShowCec();
  }
  const TUnconfirmed unconfirmed = FSeen.Unconfirmed;
  for (const TSetting cec : {TSetting{TSetting::CecAddress}, TSetting{TSetting::TvInput}}) {
    MarkField(cec, unconfirmed.Cec);
  }
  ShowSchedule(true);
}

bool TfMain::HoldsFocus(TSetting Setting) const {
  const QComboBox* field = Field(Setting);
  return field->hasFocus() || field->view()->isVisible();
}

// A field's marks: unknown device value, or an edit the device did not take. Each is a
// dynamic property that the field's style sheet draws as a coloured frame and background, the
// tooltip and the accessible description that say why; an unmarked field has none of them.
void TfMain::MarkField(TSetting Setting, bool Unconfirmed, bool Impossible) {
  QComboBox* field = Field(Setting);
  const bool refused = FFields.Phase(Setting) == fpRefused;
  // Only the entry of a value outside the list carries data (see ShowCec).
  const int index = ItemIndex(field);
  const bool outside = index >= 0 && field->itemData(index).isValid();
  // By precedence, as the style sheet draws them: the first that holds gives the tooltip.
  struct TMark {
    const char* Name;
    bool On;
    QString (*Tip)();
  };
  const TMark marks[] = {{"unconfirmed", Unconfirmed, UnconfirmedTip},
                         {"refused", refused, RefusedTip},
                         {"impossible", Impossible, ImpossibleValueTip},
                         {"outside", outside, OutsideListTip}};
  QString tip;
  bool changed = false;
  bool any = false;
  for (const TMark& mark : marks) {
    if (mark.On && !any) tip = mark.Tip();
    any = any || mark.On;
    changed = changed || field->property(mark.Name).toBool() != mark.On;
  }
  if (changed) {
    for (const TMark& mark : marks) field->setProperty(mark.Name, mark.On);
    // A style sheet is set on a marked field alone: an unmarked one keeps the platform's look.
    field->setStyleSheet(any ? kMarkSheet : QString());
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
  }
  if (field->toolTip() != tip) field->setToolTip(tip);
  if (field->accessibleDescription() != tip) field->setAccessibleDescription(tip);
}

// The device's value goes into a field that shows the device and is not in the user's hands;
// the load of a new connection writes also a field that only has the focus, so that nothing
// shown stems from the previous device.
void TfMain::ShowSchedule(bool NewConnection) {
  const TWeekTimes& times = FSeen.Times;
  const TUnconfirmed unconfirmed = FSeen.Unconfirmed;
  for (int day = 0; day < 7; ++day) {
    const TScheduleDay& r = times[static_cast<std::size_t>(day)];
    const std::uint8_t impossible = ImpossibleTimes(r);
    // A time no day has is shown as the device holds it, with what it is.
    const auto shown = [](std::uint8_t Enabled, bool Impossible, const std::string& Time) {
      if (Enabled != 1) return QString();
      return Impossible ? ImpossibleValueText(Time) : ToQString(Time);
    };
    const std::tuple<TSetting, QString, bool> fields[] = {
        {TSetting::On(day),
         shown(r.OnEnabled, (impossible & kImpossibleOn) != 0,
               TimeText(r.OnSecond, r.OnMinute, r.OnHour)),
         (impossible & kImpossibleOn) != 0},
        {TSetting::Off(day),
         shown(r.OffEnabled, (impossible & kImpossibleOff) != 0,
               TimeText(r.OffSecond, r.OffMinute, r.OffHour)),
         (impossible & kImpossibleOff) != 0},
    };
    for (const auto& [setting, text, isImpossible] : fields) {
      MarkField(setting, unconfirmed.Days[static_cast<std::size_t>(day)], isImpossible);
      if (!FFields.ShowsDevice(setting) || (!NewConnection && HoldsFocus(setting))) continue;
      // An empty text is a time that is not set: the list's first entry.
      QComboBox* field = Field(setting);
      if (text.isEmpty()) {
        SetItemIndex(field, 0);
      } else if (field->currentText() != text) {
        field->setEditText(text);
        // A text wider than the field shows its start: the time as the device holds it.
        field->lineEdit()->setCursorPosition(0);
      }
      Reloaded(setting);
    }
  }
  // A daily text the error box refused goes once the user has left it.
  for (const TSetting daily :
       {TSetting{TSetting::DailyPowerOn}, TSetting{TSetting::DailyPowerOff}}) {
    if (FFields.Phase(daily) != fpRefused || HoldsFocus(daily)) continue;
    ClearDaily(daily);
  }
}

void TfMain::ClearDaily(TSetting Daily) {
  QComboBox* field = Field(Daily);
  field->setCurrentIndex(-1);
  field->setEditText(QString());
  SetPhase(Daily, fpShown);
}

// Dates and times without a zone: a date-time of the local zone is invalid inside the hour
// that a spring-forward skips, which the device's clock (local time, set by hand or from a PC
// before the change) may well read.
std::int64_t TfMain::ClockDriftMs(const TCalendarTime& Pc, const TDeviceTime& Device) {
  QDate date(2000 + Device.Year, Device.Month, Device.Day);
  QTime time(Device.Hour, Device.Minute, Device.Second);
  if (!date.isValid() || !time.isValid()) {
    date = QDate(2000, 1, 1);
    time = QTime(0, 0);
  }
  const QDate pcDate(Pc.Year, Pc.Month, Pc.Day);
  const QTime pcTime(Pc.Hour, Pc.Minute, Pc.Second, Pc.Millisecond);
  constexpr std::int64_t kDayMs = 86'400'000;
  return (date.toJulianDay() - pcDate.toJulianDay()) * kDayMs + pcTime.msecsTo(time);
}

}  // namespace qev
