#include "ui/main.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <utility>

namespace qev {

namespace {

const QColor clOlive(128, 128, 0);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refresh.

// Each tick either follows a change of the connection (and does nothing else), or, while
// connected, shows the steady refresh.
void TfMain::tmr_updateTimer() {
  if (!FControl) return;
  if (ShowConnectionChange()) return;
  if (FShownState != stConnected) return;
  SendHeldEdits();
  ShowClock();
  FControl->RequestRefresh();
  ShowStatusAndCec();
  RunReloadCountdowns();
}

bool TfMain::ShowConnectionChange() {
  const TConnectionState state = FControl->GetState();
  // A reconnect may have gone from connected through connecting back to connected since the
  // last tick; the new connection is a change all the same.
  const std::uint32_t connections = FControl->GetConnectionCount();
  const bool newConnection = state == stConnected && connections != FShownConnections;
  if (state == FShownState && !newConnection) return false;
  FShownState = state;
  FShownConnections = connections;
  FAwaitingConnection = false;
  // Held edits were made for the connection that has ended.
  FHeldDays.clear();
  FHeldWeek = false;
  FHeldCec = false;
  ShowStatus(ConnectionStateText(state, FControl->GetPortName(), FControl->GetOpenError()));
  if (FShownState == stConnected) {
    LoadConnectedDevice();
  } else {
    PanelControlsSetEnabled(pnl_DeviceSettings, false);
    SetCaption(lbl_DeviceName, tr("нет подключения"));
  }
  return true;
}

void TfMain::ShowClock() {
  const TGetCurrentTimeResponsePacketData time = FControl->GetCurrentTime();
  SetCaption(lbl_Time, DateTimeBCDToString(time));
  // Like the other labels it is as wide as its text, so the drift colour marks the text only.
  lbl_Time->resize(std::min(lbl_Time->sizeHint().width(), FTimeLabelRoom), lbl_Time->height());
  const std::chrono::milliseconds drift(
      QDateTime::currentDateTime().msecsTo(DateTimeBCDToDateTime(time)));
  SetBackground(lbl_Time, ClockDrifts(drift) ? clOlive : BtnFace());
}

// Unlike the load of a new connection, the steady refresh selects a CEC entry without asking
// whether the list holds it: a value outside the list selects nothing.
void TfMain::ShowStatusAndCec() {
  const TGetDeviceStatusResponsePacketData status = FControl->GetDeviceStatus();
  SetCaption(lbl_PlayerStatus, PlayerText(status));
  SetCaption(lbl_WorkMode, WorkModeText(status));
  if (FHeldCec) return;  // the user's pick stays until it is sent
  const TGetCecParamsResponsePacketData cec = FControl->GetCecParams();
  SetItemIndex(cbb_LogicalAddr, cec.LogicalAddress - 1);
  SetItemIndex(cbb_TVInput, cec.HdmiInput - 1);
}

// The grid's reload after a schedule write, and the television's status after its request,
// each come when its countdown of ticks has run out.
void TfMain::RunReloadCountdowns() {
  if (FTimesReloadTicks > 0) {
    --FTimesReloadTicks;
  } else if (FTimesReloadTicks == 0) {
    std::array<TGetOnOffTimeResponsePacketData, 7> times;
    FControl->GetOnOffTimes(times);
    updateTimes(times);
    FTimesReloadTicks = -1;
  }
  if (FTvPowerStateTicks > 0) {
    --FTvPowerStateTicks;
  } else if (FTvPowerStateTicks == 0) {
    ShowStatus(TvPowerStatusText(FControl->GetTvPowerState()));
    FTvPowerStateTicks = -1;
  }
}

void TfMain::LoadConnectedDevice() {
  PanelControlsSetEnabled(pnl_DeviceSettings, true);
  SetComboText(cbbAdapterPort, ToQString(ShownPortName(FControl->GetPortName())));
  SetCaption(lbl_DeviceName, ToQString(PrintableText(FControl->GetDeviceName())));
  const TGetDeviceStatusResponsePacketData status = FControl->GetDeviceStatus();
  SetCaption(lbl_PlayerStatus, PlayerText(status));
  SetCaption(lbl_WorkMode, WorkModeText(status));
  const TGetCecParamsResponsePacketData cec = FControl->GetCecParams();
  if (cbb_LogicalAddr->count() >= cec.LogicalAddress) {
    SetItemIndex(cbb_LogicalAddr, cec.LogicalAddress - 1);
  }
  if (cbb_TVInput->count() >= cec.HdmiInput) SetItemIndex(cbb_TVInput, cec.HdmiInput - 1);
  std::array<TGetOnOffTimeResponsePacketData, 7> times;
  FControl->GetOnOffTimes(times);
  updateTimes(times, true);
}

bool TfMain::HoldsFocus(const QComboBox* Combo) const {
  return Combo->hasFocus() || Combo->view()->isVisible();
}

bool TfMain::Spared(const QComboBox* Combo, bool NewConnection) const {
  if (NewConnection) return HoldsFocus(Combo) && FEdited.contains(Combo);
  return HoldsFocus(Combo) || FEdited.contains(Combo);
}

void TfMain::updateTimes(const std::array<TGetOnOffTimeResponsePacketData, 7>& Times,
                         bool NewConnection) {
  for (int day = 0; day < 7; ++day) {
    const TGetOnOffTimeResponsePacketData& r = Times[static_cast<std::size_t>(day)];
    const std::pair<int, QString> fields[] = {
        {PowerOnTag(day),
         r.OnEnabled == 1 ? TimeBCDToString(r.OnSecond, r.OnMinute, r.OnHour) : QString()},
        {PowerOffTag(day),
         r.OffEnabled == 1 ? TimeBCDToString(r.OffSecond, r.OffMinute, r.OffHour) : QString()},
    };
    for (const auto& [tag, text] : fields) {
      const QComboBox* combo = GridCombo(tag);
      if (combo != nullptr && Spared(combo, NewConnection)) continue;
      FEdited.remove(combo);
      cbbSetTimeByTag(tag, text);
    }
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

QString TfMain::TimeBCDToString(std::uint8_t Second, std::uint8_t Minute, std::uint8_t Hour) {
  return ToQString(TimeText(Second, Minute, Hour));
}

QString TfMain::DateTimeBCDToString(const TGetCurrentTimeResponsePacketData& Time) {
  return ClockText(Time);
}

QDateTime TfMain::DateTimeBCDToDateTime(const TGetCurrentTimeResponsePacketData& Time) {
  const QDate date(2000 + Time.Year, Time.Month, Time.Day);
  const QTime clock(Time.Hour, Time.Minute, Time.Second, 0);
  if (!date.isValid() || !clock.isValid()) return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
  return QDateTime(date, clock);
}

}  // namespace qev
