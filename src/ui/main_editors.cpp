#include "ui/main.h"
#include "ui/widget_values.h"

#include <QComboBox>

namespace qev {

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

void TfMain::cbb_day0_power_on_timeExit(QObject* Sender) {
  if (qobject_cast<QComboBox*>(Sender) == nullptr) return;
  const int day = Tag(Sender) & 0x0F;
  TSetOnOffTimePacketData r;
  r.DayOfWeek = static_cast<std::uint8_t>(day);
  cbbGetTimeByTag(256 + day, r.OnEnabled, r.OnSecond, r.OnMinute, r.OnHour);
  cbbGetTimeByTag(512 + day, r.OffEnabled, r.OffSecond, r.OffMinute, r.OffHour);
  FControl->SetOnOffTime(r);
  FTimesReloadTicks = 1;
}

void TfMain::cbbPowerOnTimeChange(QObject* Sender) {
  auto* sender = qobject_cast<QComboBox*>(Sender);
  if (sender == nullptr || sender->currentText().isEmpty()) return;
  const int index = ItemIndex(sender);
  const QString text = sender->currentText();
  for (QObject* child : sender->parent()->children()) {
    auto* combo = qobject_cast<QComboBox*>(child);
    if (combo == nullptr || combo == sender || (Tag(combo) >> 8) != Tag(sender)) continue;
    SetItemIndex(combo, index);
    SetComboText(combo, text);
  }
}

void TfMain::cbbPowerOnTimeExit(QObject* Sender) {
  auto* sender = qobject_cast<QComboBox*>(Sender);
  if (sender == nullptr || sender->currentText().isEmpty()) return;
  std::array<TGetOnOffTimeResponsePacketData, 7> week;
  for (int day = 0; day < 7; ++day) {
    TGetOnOffTimeResponsePacketData& r = week[static_cast<std::size_t>(day)];
    r.DayOfWeek = static_cast<std::uint8_t>(day);
    cbbGetTimeByTag(256 + day, r.OnEnabled, r.OnSecond, r.OnMinute, r.OnHour);
    cbbGetTimeByTag(512 + day, r.OffEnabled, r.OffSecond, r.OffMinute, r.OffHour);
  }
  FControl->SetOnOffTimes(week);
  FTimesReloadTicks = 2;
}

void TfMain::cbb_LogicalAddrChange() {
  TSetCecParamsPacketData r;
  r.LogicalAddress = static_cast<std::uint8_t>(ItemIndex(cbb_LogicalAddr) + 1);
  r.HdmiInput = static_cast<std::uint8_t>(ItemIndex(cbb_TVInput) + 1);
  FControl->SetCecParams(r);
}

void TfMain::btn_DeviceConnectClick() {
  FControl->Connect(cbbAdapterPort->currentText().toStdString());
}

void TfMain::btn_DeviceSearchClick() { FControl->StartSearch(); }

void TfMain::btn_TimeSyncClick() { FControl->RequestTimeSync(); }

void TfMain::btn_TVPowerOnClick() { FControl->TvPowerOn(); }

void TfMain::btn_TVPowerOffClick() { FControl->TvPowerOff(); }

void TfMain::btn_TVGetStatusClick() {
  FControl->RequestTvPowerState();
  FTvPowerStateTicks = 3;
}

}  // namespace qev
