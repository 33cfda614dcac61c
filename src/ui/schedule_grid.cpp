#include "ui/schedule_grid.h"

#include "profile/settings.h"
#include "texts/time_text.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QVariant>
#include <algorithm>
#include <tuple>
#include <utility>

namespace qev {

namespace {

constexpr TSetting kCecAddress{TSetting::CecAddress};
constexpr TSetting kTvInput{TSetting::TvInput};
constexpr TSetting kDailyOn{TSetting::DailyPowerOn};
constexpr TSetting kDailyOff{TSetting::DailyPowerOff};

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

}  // namespace

TScheduleGrid::TScheduleGrid(const TScheduleFields& Fields,
                             const std::unique_ptr<TQEVControl>& Control, TStatusLine& Status,
                             TGuard Guard, QObject* Parent)
    : QObject(Parent),
      FFields(Fields),
      FControl(Control),
      FStatus(Status),
      FGuard(std::move(Guard)) {
  ConnectEdits();
}

QComboBox* TScheduleGrid::Field(TSetting Setting) const {
  switch (Setting.Kind) {
    case TSetting::PowerOn:
      return FFields.Days[static_cast<std::size_t>(Setting.Day)].PowerOn;
    case TSetting::PowerOff:
      return FFields.Days[static_cast<std::size_t>(Setting.Day)].PowerOff;
    case TSetting::CecAddress:
      return FFields.CecAddress;
    case TSetting::TvInput:
      return FFields.TvInput;
    case TSetting::DailyPowerOn:
      return FFields.DailyPowerOn;
    case TSetting::DailyPowerOff:
      return FFields.DailyPowerOff;
  }
  return nullptr;
}

std::optional<TSetting> TScheduleGrid::SettingOf(const QObject* Field) const {
  if (Field == nullptr) return std::nullopt;
  for (const TSetting setting : AllSettings()) {
    if (this->Field(setting) == Field) return setting;
  }
  return std::nullopt;
}

void TScheduleGrid::ShowConnection(std::uint32_t Connections, bool Connected) {
  FShownConnections = Connections;
  FConnected = Connected;
}

// ---------------------------------------------------------------------------------------------
// What the fields show.

bool TScheduleGrid::HoldsFocus(TSetting Setting) const {
  const QComboBox* field = Field(Setting);
  return field->hasFocus() || field->view()->isVisible();
}

void TScheduleGrid::SetPhase(TSetting Setting, TFieldPhase Phase, TEditId Id) {
  FEdits.Set(Setting, Phase, Field(Setting)->currentText(), Id);
}

void TScheduleGrid::Reloaded(TSetting Setting) {
  FEdits.Reloaded(Setting, Field(Setting)->currentText());
}

// A field's marks: unknown device value, or an edit the device did not take. Each is a
// dynamic property that the field's style sheet draws as a coloured frame and background, the
// tooltip and the accessible description that say why; an unmarked field has none of them.
void TScheduleGrid::MarkField(TSetting Setting, bool Unconfirmed, bool Impossible) {
  QComboBox* field = Field(Setting);
  const bool refused = FEdits.Phase(Setting) == fpRefused;
  // Only the entry of a value outside the list carries data (see ShowCecValues).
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
void TScheduleGrid::ShowSchedule(const TControlSnapshot& Seen, bool NewConnection) {
  for (int day = 0; day < 7; ++day) {
    const auto d = static_cast<std::size_t>(day);
    ShowDay(day, Seen.Times[d], Seen.Unconfirmed.Days[d], NewConnection);
  }
  // A daily text the error box refused goes once the user has left it.
  for (const TSetting daily : {kDailyOn, kDailyOff}) {
    if (FEdits.Phase(daily) != fpRefused || HoldsFocus(daily)) continue;
    ClearDaily(daily);
  }
}

void TScheduleGrid::ShowDay(int Day, const TScheduleDay& Times, bool Unconfirmed,
                            bool NewConnection) {
  const std::uint8_t impossible = ImpossibleTimes(Times);
  // A time no day has is shown as the device holds it, with what it is.
  const auto shown = [](const TSwitchTime& Time, bool Impossible) {
    if (!Time.Enabled) return QString();
    return Impossible ? ImpossibleValueText(TimeText(Time)) : ToQString(TimeText(Time));
  };
  const std::tuple<TSetting, QString, bool> fields[] = {
      {TSetting::On(Day), shown(Times.On, (impossible & kImpossibleOn) != 0),
       (impossible & kImpossibleOn) != 0},
      {TSetting::Off(Day), shown(Times.Off, (impossible & kImpossibleOff) != 0),
       (impossible & kImpossibleOff) != 0},
  };
  for (const auto& [setting, text, isImpossible] : fields) {
    MarkField(setting, Unconfirmed, isImpossible);
    if (!FEdits.ShowsDevice(setting) || (!NewConnection && HoldsFocus(setting))) continue;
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

// A pick the user made stays until its outcome is in.
void TScheduleGrid::ShowCec(const TControlSnapshot& Seen, bool NewConnection) {
  if (FEdits.ShowsDevice(kCecAddress) && FEdits.ShowsDevice(kTvInput) &&
      (NewConnection ||
       (!FFields.CecAddress->view()->isVisible() && !FFields.TvInput->view()->isVisible()))) {
    ShowCecValues(Seen.Cec);
  }
  for (const TSetting cec : {kCecAddress, kTvInput}) MarkField(cec, Seen.Unconfirmed.Cec);
}

// The device's CEC pair in its fields. A value that the list does not offer (an address 0, an
// input 9) is shown as an entry of its own after the list's, which carries the value as its
// data and goes once the device holds a listed value again.
void TScheduleGrid::ShowCecValues(const TCecParams& Cec) {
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
  show(FFields.CecAddress, kListedCecAddresses, Cec.LogicalAddress,
       QString::number(Cec.LogicalAddress, 16).toUpper());
  show(FFields.TvInput, kListedTvInputs, Cec.HdmiInput,
       QStringLiteral("HDMI%1").arg(Cec.HdmiInput));
  for (const TSetting setting : {kCecAddress, kTvInput}) Reloaded(setting);
}

void TScheduleGrid::ClearDaily(TSetting Daily) {
  QComboBox* field = Field(Daily);
  field->setCurrentIndex(-1);
  field->setEditText(QString());
  SetPhase(Daily, fpShown);
}

// ---------------------------------------------------------------------------------------------
// Outcomes and changes of the connection.

void TScheduleGrid::SettleOutcomes(TSettledEdits& Edits) {
  for (const int day : kGridDays) {
    SettleSetting({TSetting::On(day), TSetting::Off(day)}, DayName(day), Edits);
  }
  SettleSetting({kCecAddress, kTvInput}, CecSettingCaption(), Edits);
}

// The fields of one setting (a day's pair, the CEC pair) whose edit has its outcome; one edit
// not taken names the setting once.
void TScheduleGrid::SettleSetting(const std::array<TSetting, 2>& Settings, const QString& Name,
                                  TSettledEdits& Edits) {
  bool named = false;
  for (const TSetting setting : Settings) {
    const TFieldEdit& e = FEdits.Get(setting);
    if (e.Phase != fpSent) continue;
    const TEditId id = e.Id;  // SetPhase clears it
    const TEditResult result = FControl->GetOutcome(id);
    if (result == erPending) continue;
    // An edit of a connection that has ended since is named, and its field shows what the
    // connection now shown read, unmarked.
    const bool earlier = FConnected && e.Connection != FShownConnections;
    SetPhase(setting, result == erStored || earlier ? fpShown : fpRefused);
    if (result == erStored || named) continue;
    named = true;
    Edits.push_back({id, Name, NotTakenOf(result)});
  }
}

// At a new connection: a mark belongs to an edit on the connection it was made on, and the
// fields now show what this connection read from the device.
void TScheduleGrid::ForgetMarks() {
  for (const TSetting setting : AllSettings()) {
    if (FEdits.Phase(setting) == fpRefused) SetPhase(setting, fpShown);
  }
}

// What the user changed and did not send was meant for the device that has gone. A field
// still being typed into keeps its text (and the connection it is for); a queued one was left
// already and goes, focused or not. At a new connection the daily column, which holds no value
// of the device, empties.
QString TScheduleGrid::ForgetUnsent(bool NewConnection) {
  QStringList names;
  const auto forget = [this](TSetting Setting) {
    if (!FEdits.HoldsUserText(Setting)) return false;
    if (FEdits.Phase(Setting) == fpTyping && HoldsFocus(Setting)) return false;
    SetPhase(Setting, fpRefused);
    return true;
  };
  for (const int day : kGridDays) {
    // Both fields of the day are looked at, whichever is forgotten first.
    const bool on = forget(TSetting::On(day));
    if (forget(TSetting::Off(day)) || on) names << DayName(day);
  }
  if (FEdits.HoldsUserText(kCecAddress) || FEdits.HoldsUserText(kTvInput)) {
    for (const TSetting cec : {kCecAddress, kTvInput}) {
      if (FEdits.HoldsUserText(cec)) SetPhase(cec, fpRefused);
    }
    names << CecSettingCaption();
  }
  for (const TSetting daily : {kDailyOn, kDailyOff}) {
    if (!NewConnection || (HoldsFocus(daily) && FEdits.Phase(daily) == fpTyping)) continue;
    ClearDaily(daily);
  }
  if (names.isEmpty()) return QString();
  return NotTakenStatusText(TNotTaken::NotSent, names);
}

QString TScheduleGrid::SentName(TEditId Id) const {
  for (const int day : kGridDays) {
    for (const TSetting setting : {TSetting::On(day), TSetting::Off(day)}) {
      const TFieldEdit& e = FEdits.Get(setting);
      if (e.Phase == fpSent && e.Id == Id) return DayName(day);
    }
  }
  const TFieldEdit& cec = FEdits.Get(kCecAddress);
  if (cec.Phase == fpSent && cec.Id == Id) return CecSettingCaption();
  return {};
}

QStringList TScheduleGrid::NotWritten() const {
  QStringList names;
  for (const int day : kGridDays) {
    if (EditNotWritten(TSetting::On(day)) || EditNotWritten(TSetting::Off(day))) {
      names << DayName(day);
    }
  }
  if (EditNotWritten(kCecAddress) || EditNotWritten(kTvInput)) names << CecSettingCaption();
  return names;
}

bool TScheduleGrid::EditNotWritten(TSetting Setting) const {
  const TFieldEdit& e = FEdits.Get(Setting);
  return FEdits.HoldsUserText(Setting) ||
         (e.Phase == fpSent && FControl->GetOutcome(e.Id) != erStored);
}

QStringList TScheduleGrid::NotConfirmed() const {
  const TUnconfirmed unconfirmed = FControl->GetUnconfirmed();
  const auto pending = [this](TSetting Setting) {
    const TFieldEdit& e = FEdits.Get(Setting);
    return FEdits.HoldsUserText(Setting) ||
           (e.Phase == fpSent && FControl->GetOutcome(e.Id) == erPending);
  };
  QStringList names;
  for (const int day : kGridDays) {
    if (unconfirmed.Days[static_cast<std::size_t>(day)] || pending(TSetting::On(day)) ||
        pending(TSetting::Off(day))) {
      names << DayName(day);
    }
  }
  if (unconfirmed.Cec || pending(kCecAddress) || pending(kTvInput)) names << CecSettingCaption();
  return names;
}

// Each loaded setting's fields show its value and it is sent, or queued while the controller
// is busy, as when the user left a field.
std::vector<TScheduleGrid::TLoaded> TScheduleGrid::Load(const profile::TSettings& Settings) {
  std::vector<TLoaded> loaded;
  const TUnconfirmed unconfirmed = FControl->GetUnconfirmed();
  const TCecParams cec = FControl->GetCecParams();
  if (unconfirmed.Cec || cec.LogicalAddress != Settings.LogicalAddress ||
      cec.HdmiInput != Settings.HdmiInput) {
    SetItemIndex(FFields.CecAddress, Settings.LogicalAddress - 1);
    SetItemIndex(FFields.TvInput, Settings.HdmiInput - 1);
    FieldTyped(kCecAddress);
    FieldTyped(kTvInput);
    SendCec();
    loaded.push_back({{kCecAddress, kTvInput}, CecSettingCaption()});
  }
  std::array<TScheduleDay, 7> week;
  FControl->GetOnOffTimes(week);
  for (const int day : kGridDays) {
    const auto d = static_cast<std::size_t>(day);
    const TDayTimes& wanted = Settings.Days[d];
    if (!unconfirmed.Days[d] && profile::DayFromRecord(week[d]) == wanted) continue;
    const std::pair<TSetting, const TSwitchTime*> times[] = {{TSetting::On(day), &wanted.On},
                                                             {TSetting::Off(day), &wanted.Off}};
    for (const auto& [setting, time] : times) {
      // A time not used is the list's first entry, as the reload shows it.
      QComboBox* field = Field(setting);
      if (time->Enabled) {
        SetComboText(field, ToQString(TimeText(*time)));
      } else {
        SetItemIndex(field, 0);
      }
      FieldTyped(setting);
    }
    SendDay(day, std::nullopt);
    loaded.push_back({{TSetting::On(day), TSetting::Off(day)}, DayName(day)});
  }
  return loaded;
}

// ---------------------------------------------------------------------------------------------
// The user's edits.

// A field's edits are the user's changes only (a pick, or typing); leaving it goes through the
// window's event filter, as does the wheel. The daily fields and the CEC pair have edit
// handlers of their own.
void TScheduleGrid::ConnectEdits() {
  for (int day = 0; day < 7; ++day) {
    for (const TSetting setting : {TSetting::On(day), TSetting::Off(day)}) {
      QComboBox* field = Field(setting);
      connect(field, &QComboBox::activated, this, [this, setting] { FieldActivated(setting); });
      connect(field->lineEdit(), &QLineEdit::textEdited, this,
              [this, setting] { FieldTyped(setting); });
    }
  }
  for (const TSetting cec : {kCecAddress, kTvInput}) {
    connect(Field(cec), &QComboBox::activated, this,
            [this, cec] { FGuard([this, cec] { CecPicked(cec); }); });
  }
  for (const TSetting daily : {kDailyOn, kDailyOff}) {
    QComboBox* field = Field(daily);
    const auto change = [this, daily] { FGuard([this, daily] { DailyEdited(daily); }); };
    // The activated that echoes a text equal to an entry as the field is left is no edit.
    connect(field, &QComboBox::activated, this, [this, field, daily, change] {
      if (!FEdits.Echo(daily, field->currentText())) change();
    });
    connect(field->lineEdit(), &QLineEdit::textEdited, this, change);
  }
}

TSwitchTime TScheduleGrid::FieldTime(TSetting Setting) const {
  const QComboBox* field = Field(Setting);
  if (ItemIndex(field) == 0) return {};
  return StrToTime(field->currentText().toStdString());
}

TSwitchTime TScheduleGrid::GridTime(TSetting Setting, std::optional<TSetting> Left,
                                    const TSwitchTime& Kept) {
  if (Left == Setting) return FieldTime(Setting);
  // A field the user did not change goes as the controller shows it: the device's value, or
  // the edit of it still waiting, never a text loaded from a previous connection.
  if (!FEdits.HoldsUserText(Setting)) return Kept;
  try {
    return FieldTime(Setting);
  } catch (const EConvertError&) {
    // Its box came when that field was left; until it is corrected the device keeps its value.
    return Kept;
  }
}

void TScheduleGrid::FieldTyped(TSetting Setting) { FEdits.Typed(Setting, FShownConnections); }

void TScheduleGrid::FieldActivated(TSetting Setting) {
  if (FEdits.Echo(Setting, Field(Setting)->currentText())) return;
  FieldTyped(Setting);
}

// The connection an edit of these settings is for: the earliest one any of them was changed
// for, so that text made for a previous device is refused, never written to the next.
std::uint32_t TScheduleGrid::EditConnection(std::initializer_list<TSetting> Settings) const {
  std::uint32_t connection = FShownConnections;
  for (const TSetting setting : Settings) {
    if (FEdits.HoldsUserText(setting)) {
      connection = std::min(connection, FEdits.Get(setting).Connection);
    }
  }
  return connection;
}

void TScheduleGrid::FieldLeft(TSetting Setting) {
  if (FEdits.Phase(Setting) != fpTyping) return;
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

bool TScheduleGrid::IsCecList(const QComboBox* Combo) const {
  return Combo != nullptr && (Combo == FFields.CecAddress || Combo == FFields.TvInput);
}

// A key or the wheel that moves through a CEC list while it is closed changes the choice
// without writing it: the choice is written once it settles, when the list picks it or the
// field is left. The field handles the event itself while the grid knows it is a move.
bool TScheduleGrid::MoveInCecList(QComboBox* Combo, QEvent* Event) {
  if (Combo->view()->isVisible()) return false;
  FMovingInCecList = true;
  static_cast<QObject*>(Combo)->event(Event);
  FMovingInCecList = false;
  return Event->isAccepted();
}

// Left is the setting whose field the user left (its text must be a time: an error box
// otherwise), or none for a queued day sent by a tick. The controller refuses a request while
// another waits for its worker (a television status can hold it for seconds): the day is then
// queued.
void TScheduleGrid::SendDay(int Day, std::optional<TSetting> Left) {
  std::array<TScheduleDay, 7> cached;
  FControl->GetOnOffTimes(cached);
  const auto& day = cached[static_cast<std::size_t>(Day)];
  TScheduleDay r;
  r.DayOfWeek = static_cast<std::uint8_t>(Day);
  try {
    r.On = GridTime(TSetting::On(Day), Left, day.On);
    r.Off = GridTime(TSetting::Off(Day), Left, day.Off);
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
void TScheduleGrid::SettleSend(TTake Take, TEditId Id, const std::array<TSetting, 2>& Settings,
                               const QString& Name) {
  for (const TSetting setting : Settings) {
    const bool typed = FEdits.HoldsUserText(setting);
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
    FStatus.Show(NotTakenStatusText(TNotTaken::NotSent, {Name}));
  }
}

void TScheduleGrid::DailyEdited(TSetting Daily) {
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
    FEdits.Typed(setting, FEdits.Get(Daily).Connection);
  }
}

// The week carries every field the user changed, the daily columns' copies among them; a
// daily field queued with them marks the week as queued.
void TScheduleGrid::SendWeek() {
  std::array<TScheduleDay, 7> cached;
  FControl->GetOnOffTimes(cached);
  std::array<TScheduleDay, 7> week;
  for (std::size_t day = 0; day < week.size(); ++day) {
    TScheduleDay& r = week[day];
    const TScheduleDay& c = cached[day];
    const int d = static_cast<int>(day);
    r.DayOfWeek = static_cast<std::uint8_t>(day);
    r.On = GridTime(TSetting::On(d), std::nullopt, c.On);
    r.Off = GridTime(TSetting::Off(d), std::nullopt, c.Off);
  }
  std::uint32_t connection = EditConnection({kDailyOn, kDailyOff});
  for (const int day : kGridDays) {
    connection = std::min(connection, EditConnection({TSetting::On(day), TSetting::Off(day)}));
  }
  const TWeekTicket ticket = FControl->SetOnOffTimes(week, connection);
  QStringList notSent;
  for (const int day : kGridDays) {
    const TEditId id = ticket.Days[static_cast<std::size_t>(day)];
    const TTake take = ticket.Taken() && id == kNoEdit ? tkUnchanged : ticket.Take;
    const bool typed =
        FEdits.HoldsUserText(TSetting::On(day)) || FEdits.HoldsUserText(TSetting::Off(day));
    if (typed && (take == tkNotConnected || take == tkOldConnection)) {
      notSent << DayName(day);
    }
    SettleSend(take, id, {TSetting::On(day), TSetting::Off(day)}, QString());
  }
  for (const TSetting daily : {kDailyOn, kDailyOff}) {
    if (!FEdits.HoldsUserText(daily)) continue;
    SetPhase(daily, ticket.Take == tkBusy ? fpQueued : fpShown);
  }
  if (!notSent.isEmpty()) FStatus.Show(NotTakenStatusText(TNotTaken::NotSent, notSent));
}

void TScheduleGrid::CecPicked(TSetting Setting) {
  FieldTyped(Setting);
  if (!FMovingInCecList) SendCec();
}

// The value the user picked goes with the device's value of the other, which may lie outside
// its list (an HDMI input of 9) and is then written back as the device holds it.
void TScheduleGrid::SendCec() {
  const TCecParams cached = FControl->GetCecParams();
  // The entry of a value outside the list carries that value (see ShowCecValues).
  const auto value = [this](TSetting Setting, std::uint8_t Kept) {
    if (!FEdits.HoldsUserText(Setting)) return Kept;
    const QComboBox* field = Field(Setting);
    const QVariant outside = field->itemData(ItemIndex(field));
    return static_cast<std::uint8_t>(outside.isValid() ? outside.toInt() : ItemIndex(field) + 1);
  };
  TCecParams r;
  r.LogicalAddress = value(kCecAddress, cached.LogicalAddress);
  r.HdmiInput = value(kTvInput, cached.HdmiInput);
  const TTicket ticket = FControl->SetCecParams(r, EditConnection({kCecAddress, kTvInput}));
  SettleSend(ticket.Take, ticket.Id, {kCecAddress, kTvInput}, CecSettingCaption());
}

// Once it is posted the mailbox is busy until the worker takes it.
void TScheduleGrid::SendQueued() {
  if (!FControl->MailboxFree()) return;
  const auto queued = [this](TSetting A, TSetting B) {
    return FEdits.Phase(A) == fpQueued || FEdits.Phase(B) == fpQueued;
  };
  if (queued(kCecAddress, kTvInput)) {
    SendCec();
    return;
  }
  if (queued(kDailyOn, kDailyOff)) {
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

}  // namespace qev
