#include "ui/main.h"
#include "ui/widget_values.h"

#include <QComboBox>
#include <utility>

namespace qev {

namespace {

template <typename TDay>
void SetOnTime(TDay& Day, const TfMain::TTimeField& Time) {
  Day.OnEnabled = Time.Enabled;
  Day.OnSecond = Time.Second;
  Day.OnMinute = Time.Minute;
  Day.OnHour = Time.Hour;
}

template <typename TDay>
void SetOffTime(TDay& Day, const TfMain::TTimeField& Time) {
  Day.OffEnabled = Time.Enabled;
  Day.OffSecond = Time.Second;
  Day.OffMinute = Time.Minute;
  Day.OffHour = Time.Hour;
}

TfMain::TTimeField OnTime(const TGetOnOffTimeResponsePacketData& Day) {
  return {Day.OnEnabled, Day.OnSecond, Day.OnMinute, Day.OnHour};
}

TfMain::TTimeField OffTime(const TGetOnOffTimeResponsePacketData& Day) {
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
  if (GridCombo(Tag) == Left) {
    cbbGetTimeByTag(Tag, time.Enabled, time.Second, time.Minute, time.Hour);
    return time;
  }
  try {
    cbbGetTimeByTag(Tag, time.Enabled, time.Second, time.Minute, time.Hour);
  } catch (const EConvertError&) {
    // Its box came when that field was left; until it is corrected the device keeps its value.
    return Kept;
  }
  return time;
}

void TfMain::cbb_day0_power_on_timeExit(QObject* Sender) {
  auto* left = qobject_cast<QComboBox*>(Sender);
  if (left == nullptr) return;
  FEdited.remove(left);
  SendDay(GridDay(Tag(left)), left);
}

// The controller refuses a request while another waits for its worker (a television status
// can hold it for seconds). An edit made meanwhile is held, its fields spared by the grid's
// reload, and sent by a later tick once the mailbox is free.
void TfMain::SendDay(int Day, const QObject* Left) {
  std::array<TGetOnOffTimeResponsePacketData, 7> cached;
  FControl->GetOnOffTimes(cached);
  const TTimeField on =
      GridTime(PowerOnTag(Day), Left, OnTime(cached[static_cast<std::size_t>(Day)]));
  const TTimeField off =
      GridTime(PowerOffTag(Day), Left, OffTime(cached[static_cast<std::size_t>(Day)]));
  if (FAwaitingConnection) return;
  if (!FControl->MailboxFree()) {
    FHeldDays.insert(Day);
    SpareDay(Day, true);
    return;
  }
  if (FHeldDays.remove(Day)) SpareDay(Day, false);
  TSetOnOffTimePacketData r;
  r.DayOfWeek = static_cast<std::uint8_t>(Day);
  SetOnTime(r, on);
  SetOffTime(r, off);
  FControl->SetOnOffTime(r, FShownConnections);
  FTimesReloadTicks = 1;
}

void TfMain::cbbPowerOnTimeChange(QObject* Sender) {
  auto* sender = qobject_cast<QComboBox*>(Sender);
  if (sender == nullptr || sender->currentText().isEmpty()) return;
  const QString text = sender->currentText();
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
    FEdited.insert(combo);
  }
}

void TfMain::cbbPowerOnTimeExit(QObject* Sender) {
  auto* sender = qobject_cast<QComboBox*>(Sender);
  if (sender == nullptr) return;
  for (QObject* child : sender->parent()->children()) {
    auto* combo = qobject_cast<QComboBox*>(child);
    if (combo != nullptr && GridRow(Tag(combo)) == Tag(sender)) FEdited.remove(combo);
  }
  const QString text = sender->currentText();
  if (text.isEmpty()) return;
  if (sender->findText(text) < 0) StrToTime(text.toStdString());
  SendWeek(sender);
}

// A held day's fields are marked as edited, so that the grid's reload leaves them as typed.
void TfMain::SpareDay(int Day, bool Spare) {
  for (const int tag : {PowerOnTag(Day), PowerOffTag(Day)}) {
    if (Spare) {
      FEdited.insert(GridCombo(tag));
    } else {
      FEdited.remove(GridCombo(tag));
    }
  }
}

void TfMain::SendWeek(const QObject* Left) {
  std::array<TGetOnOffTimeResponsePacketData, 7> cached;
  FControl->GetOnOffTimes(cached);
  std::array<TGetOnOffTimeResponsePacketData, 7> week;
  for (std::size_t day = 0; day < week.size(); ++day) {
    TGetOnOffTimeResponsePacketData& r = week[day];
    r.DayOfWeek = static_cast<std::uint8_t>(day);
    SetOnTime(r, GridTime(PowerOnTag(static_cast<int>(day)), Left, OnTime(cached[day])));
    SetOffTime(r, GridTime(PowerOffTag(static_cast<int>(day)), Left, OffTime(cached[day])));
  }
  if (FAwaitingConnection) return;
  const bool held = !FControl->MailboxFree();
  if (held || FHeldWeek) {
    for (int day = 0; day < 7; ++day) SpareDay(day, held);
  }
  FHeldWeek = held;
  if (held) return;
  // The week carries the held days too.
  for (const int day : std::as_const(FHeldDays)) SpareDay(day, false);
  FHeldDays.clear();
  FControl->SetOnOffTimes(week, FShownConnections);
  FTimesReloadTicks = 2;
}

void TfMain::cbb_LogicalAddrChange() {
  if (FAwaitingConnection) return;
  FHeldCec = !FControl->MailboxFree();
  if (FHeldCec) return;
  TSetCecParamsPacketData r;
  r.LogicalAddress = static_cast<std::uint8_t>(ItemIndex(cbb_LogicalAddr) + 1);
  r.HdmiInput = static_cast<std::uint8_t>(ItemIndex(cbb_TVInput) + 1);
  FControl->SetCecParams(r, FShownConnections);
}

// One held edit a tick: once it is posted the mailbox is busy until the worker takes it.
void TfMain::SendHeldEdits() {
  if (!FControl->MailboxFree()) return;
  if (FHeldCec) {
    cbb_LogicalAddrChange();
  } else if (FHeldWeek) {
    SendWeek(nullptr);
  } else if (!FHeldDays.isEmpty()) {
    SendDay(*FHeldDays.begin(), nullptr);
  }
}

void TfMain::btn_DeviceConnectClick() {
  if (ConnectTyped(cbbAdapterPort->currentText().toStdString())) FAwaitingConnection = true;
}

void TfMain::btn_DeviceSearchClick() {
  if (FControl->StartSearch()) FAwaitingConnection = true;
}

void TfMain::btn_TimeSyncClick() { FControl->RequestTimeSync(FShownConnections); }

void TfMain::btn_TVPowerOnClick() { FControl->TvPowerOn(FShownConnections); }

void TfMain::btn_TVPowerOffClick() { FControl->TvPowerOff(FShownConnections); }

void TfMain::btn_TVGetStatusClick() {
  FControl->RequestTvPowerState(FShownConnections);
  FTvPowerStateTicks = 3;
}

}  // namespace qev
