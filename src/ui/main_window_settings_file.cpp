/*
 * Saves the device's CEC pair and weekly times to a file the user picks, and puts a file's
 * settings into the grid as edits to be sent. Both directions need a connection, checked again
 * after the dialog. A load leaves its settings in FLoad; on later ticks NoteLoadOutcome files the
 * device's refusals there, and SettleLoad then turns the whole load into one result text.
 */
#include "ui/main_window.h"
#include "ui/settings_file.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QComboBox>
#include <algorithm>

namespace qev {

// ---------------------------------------------------------------------------------------------
// The settings file: saving what the device holds, loading a file as the user's edits.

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
    // Both times of a day can be misfits under the same DayName, so a name already listed is not
    // repeated.
    if (!misfits.contains(name)) misfits << name;
  }
  // A setting whose device value is unknown, or whose edit is still waiting, blocks the save: the
  // file would otherwise hold something other than what the user sees.
  const QStringList pending = FGrid->NotConfirmed();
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
  QStringList sent;
  for (TScheduleGrid::TLoaded& loaded : FGrid->Load(*read.Settings)) {
    // Copied before the next line moves the name into the item; after the move it could be empty.
    sent << loaded.Name;
    FLoad->Items.push_back({loaded.Unit, std::move(loaded.Name), {}});
  }
  // Load skips settings the device already holds, so a file equal to the device leaves nothing to
  // watch.
  if (FLoad->Items.empty()) FLoad.reset();
  // The outcomes come with the ticks; the whole result is named once the last is in.
  ShowStatus(SettingsLoadedText(path, sent));
}

// True makes SettleOutcomes drop the edit from its own list, so the refusal is named once, with
// the load. Stored edits never come here and leave Why empty.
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
  // An item is a pair of fields; one of them in the tested phase is enough.
  const auto phase = [this](const TLoadItem& Item, auto Test) {
    return Test(FGrid->Edits().Phase(Item.Unit[0])) || Test(FGrid->Edits().Phase(Item.Unit[1]));
  };
  // An item the user took over is no longer the load's.
  std::erase_if(items, [&](const TLoadItem& Item) {
    return phase(Item, [](TFieldPhase P) { return P == fpTyping; });
  });
  // SendQueued sends one setting a tick, so with three days queued the result waits through
  // several ticks.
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
  // Path and any are taken before the reset destroys the watch that items refers to.
  const QString path = FLoad->Path;
  const bool any = !items.empty();
  FLoad.reset();
  if (!any) return {};
  return SettingsLoadResultText(path, NotTakenTexts(notTaken));
}

}  // namespace qev
