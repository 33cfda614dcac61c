#include "ui/main.h"
#include "ui/settings_file.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <algorithm>

namespace qev {

// ---------------------------------------------------------------------------------------------
// The settings file: saving what the device holds, loading a file as the user's edits.

// The settings whose device value is not known to be what the cache shows: a field still in
// the user's hands or queued, an edit sent and not yet answered, or a value the device may hold
// or not since a write went unanswered.
QStringList TfMain::SettingsNotConfirmed() {
  const TUnconfirmed unconfirmed = FControl->GetUnconfirmed();
  const auto pending = [this](TSetting Setting) {
    const TFieldEdit& e = FFields.Get(Setting);
    return FFields.HoldsUserText(Setting) ||
           (e.Phase == fpSent && FControl->GetOutcome(e.Id) == erPending);
  };
  QStringList names;
  for (const int day : kGridDays) {
    if (unconfirmed.Days[static_cast<std::size_t>(day)] || pending(TSetting::On(day)) ||
        pending(TSetting::Off(day))) {
      names << DayName(day);
    }
  }
  if (unconfirmed.Cec || pending({TSetting::CecAddress}) || pending({TSetting::TvInput})) {
    names << CecSettingCaption();
  }
  return names;
}

void TfMain::SaveSettingsClicked() {
  if (FShownState != stConnected) {
    ShowStatus(SettingsFileNotConnectedText(TSettingsFileUse::Save));
    return;
  }
  const QString path = AskSettingsFile(this, TSettingsFileUse::Save, FSettingsFolder);
  if (path.isEmpty()) return;
  // The ticks went on while the dialog was open: what counts is the state now.
  if (FShownState != stConnected) {
    ShowStatus(SettingsFileNotConnectedText(TSettingsFileUse::Save));
    return;
  }
  std::array<TScheduleDay, 7> week;
  FControl->GetOnOffTimes(week);
  const profile::TSettings settings = profile::SettingsFromDevice(FControl->GetCecParams(), week);
  QStringList misfits;
  for (const profile::TMisfit& misfit : profile::ProfileMisfits(settings)) {
    const QString name =
        misfit.Setting == profile::kCecMisfit ? CecSettingCaption() : DayName(misfit.Setting);
    if (!misfits.contains(name)) misfits << name;
  }
  const QStringList pending = SettingsNotConfirmed();
  if (!pending.isEmpty() || !misfits.isEmpty()) {
    const QString text = SettingsNotSavedText(pending, misfits);
    ShowStatus(text);
    ShowErrorBox(text);
    return;
  }
  const QString why = WriteSettingsFile(path, settings);
  if (!why.isEmpty()) {
    const QString text = SettingsNotWrittenText(path, why);
    ShowStatus(text);
    ShowErrorBox(text);
    return;
  }
  ShowStatus(SettingsSavedText(path));
}

void TfMain::LoadSettingsClicked() {
  if (FShownState != stConnected) {
    ShowStatus(SettingsFileNotConnectedText(TSettingsFileUse::Load));
    return;
  }
  const QString path = AskSettingsFile(this, TSettingsFileUse::Load, FSettingsFolder);
  if (path.isEmpty()) return;
  const TSettingsRead read = ReadSettingsFile(path);
  if (!read.Settings) {
    const QString text = SettingsNotLoadedText(path, read.Why);
    ShowStatus(text);
    ShowErrorBox(text);
    return;
  }
  if (FShownState != stConnected) {
    ShowStatus(SettingsFileNotConnectedText(TSettingsFileUse::Load));
    return;
  }
  FLoad = TLoadWatch{path, {}};
  const QStringList sent = EditSettings(*read.Settings);
  if (FLoad->Items.empty()) FLoad.reset();
  // The outcomes come with the ticks; the whole result is named once the last is in.
  ShowStatus(SettingsLoadedText(path, sent));
}

bool TfMain::NoteLoadOutcome(const QString& Name, TNotTaken Why) {
  if (!FLoad) return false;
  for (TLoadItem& item : FLoad->Items) {
    if (item.Name != Name) continue;
    item.Why = Why;
    return true;
  }
  return false;
}

QString TfMain::SettleLoad() {
  if (!FLoad) return {};
  std::vector<TLoadItem>& items = FLoad->Items;
  const auto phase = [this](const TLoadItem& Item, auto Test) {
    return Test(FFields.Phase(Item.Unit[0])) || Test(FFields.Phase(Item.Unit[1]));
  };
  // An item the user took over is no longer the load's.
  std::erase_if(items, [&](const TLoadItem& Item) {
    return phase(Item, [](TFieldPhase P) { return P == fpTyping; });
  });
  const bool waiting = std::any_of(items.begin(), items.end(), [&](const TLoadItem& Item) {
    return phase(Item, [](TFieldPhase P) { return P == fpSent || P == fpQueued; });
  });
  if (waiting) return {};
  TNotTakenNames notTaken;
  for (const TLoadItem& item : items) {
    if (!phase(item, [](TFieldPhase P) { return P == fpRefused; })) continue;
    // Refused without an outcome of the device: the controller refused to send it.
    notTaken[static_cast<std::size_t>(item.Why.value_or(TNotTaken::NotSent))] << item.Name;
  }
  const QString path = FLoad->Path;
  const bool any = !items.empty();
  FLoad.reset();
  if (!any) return {};
  QStringList texts;
  for (const TNotTaken why : kNotTakenReasons) {
    const QStringList& names = notTaken[static_cast<std::size_t>(why)];
    if (!names.isEmpty()) texts << NotTakenStatusText(why, names);
  }
  return SettingsLoadResultText(path, texts);
}

// Each setting of Settings that differs from what the device holds (or whose device value is
// unknown) goes as the user's edit: its fields show the value, and it is sent, or queued while
// the controller is busy, as when the user left a field. The settings sent, by name.
QStringList TfMain::EditSettings(const profile::TSettings& Settings) {
  QStringList sent;
  const TUnconfirmed unconfirmed = FControl->GetUnconfirmed();
  const TCecParams cec = FControl->GetCecParams();
  if (unconfirmed.Cec || cec.LogicalAddress != Settings.LogicalAddress ||
      cec.HdmiInput != Settings.HdmiInput) {
    SetItemIndex(CecAddressField, Settings.LogicalAddress - 1);
    SetItemIndex(TvInputField, Settings.HdmiInput - 1);
    FieldTyped({TSetting::CecAddress});
    FieldTyped({TSetting::TvInput});
    SendCec();
    sent << CecSettingCaption();
    FLoad->Items.push_back(
        {{TSetting{TSetting::CecAddress}, TSetting{TSetting::TvInput}}, CecSettingCaption(), {}});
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
    sent << DayName(day);
    FLoad->Items.push_back({{TSetting::On(day), TSetting::Off(day)}, DayName(day), {}});
  }
  return sent;
}

}  // namespace qev
