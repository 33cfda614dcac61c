#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "profile/profile.h"
#include "profile/settings.h"

class QWidget;

namespace qev {

// The window's settings file: a profile, the same format as `qevctl export` writes and `apply`
// reads, with the same strict reader and limits. Plain functions of the file and its texts; the
// window decides what goes into a file and how a loaded one reaches the device.

// Asks for the file to save to or load from, with Qt's own dialog on every platform (the same
// keys everywhere, and one that tests drive as a user does); empty when the user cancelled.
// Folder is where it starts and becomes the folder of the file chosen.
enum class TSettingsFileUse { Save, Load };
QString AskSettingsFile(QWidget* Parent, TSettingsFileUse Use, QString& Folder);

// Writes the profile of Settings to Path (the bytes `qevctl export` writes): into a new file
// beside it that replaces Path only once it is written whole, so that a full disk or a crash
// never leaves a cut profile. Empty when written; otherwise why not, in the window's words.
QString WriteSettingsFile(const QString& Path, const profile::TSettings& Settings);

// The settings of the profile in Path, or why it was refused (Why, in the window's words): a
// path that is no regular file, a file larger than a profile may be, or a text the reader
// refuses, with its key and reason.
struct TSettingsRead {
  std::optional<profile::TSettings> Settings;
  QString Why;
};
TSettingsRead ReadSettingsFile(const QString& Path);

// A refusal of the profile reader, in the window's words: "schedule.mon.on: ..." .
QString ProfileErrorText(const profile::TProfileError& Error);

// The status bar's texts of saving and loading. Pending names the settings whose value the
// device has not confirmed (an edit not yet acknowledged, a value unknown since a write went
// unanswered); Misfits those the device holds with a value that a profile cannot hold.
QString SettingsSavedText(const QString& Path);
QString SettingsNotSavedText(const QStringList& Pending, const QStringList& Misfits);
QString SettingsNotWrittenText(const QString& Path, const QString& Why);
QString SettingsNotLoadedText(const QString& Path, const QString& Why);
QString SettingsFileNotConnectedText(TSettingsFileUse Use);
// Sent names the settings sent or queued for the device as edits; empty when the device held the
// file's settings.
QString SettingsLoadedText(const QString& Path, const QStringList& Sent);
// A load's whole result, once each setting sent has its outcome: NotTaken holds the status
// bar's texts of those the device did not take, empty when it stored them all.
QString SettingsLoadResultText(const QString& Path, const QStringList& NotTaken);

}  // namespace qev
