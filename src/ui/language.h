#pragma once

#include <QString>
#include <QStringList>

namespace qev {

// The languages the window speaks. Russian is the source text; English is its translation.
enum class TLanguage { Russian, English };

// The window's language for the system's UI languages, most preferred first, as
// QLocale::uiLanguages() gives them ("ru-RU", "en", "C"): Russian when the first is Russian or
// the C/POSIX locale (or none is given), English for any other.
TLanguage LanguageFor(const QStringList& UiLanguages);

// LanguageFor the system's UI languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG on Linux; the
// user's display languages on Windows).
TLanguage SystemLanguage();

// Makes Language the application's: installs the embedded translation for English, removes it
// for Russian; Qt's own texts (its file dialog, its message boxes' buttons) follow in Russian
// from the embedded qtbase catalogue. False when a translation could not be loaded (the window
// then stays Russian, or for Qt's texts English).
// Windows made afterwards speak it; call before the window is created.
bool UseLanguage(TLanguage Language);

}  // namespace qev
