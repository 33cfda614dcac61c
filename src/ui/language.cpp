/*
 * Picks the window's language from the system's list and switches the application's translators to
 * match. The window's English and Qt's Russian each have one translator, made on first use and
 * kept until exit, so a loaded catalogue serves later switches. A switch removes one before it
 * installs the other.
 */
#include "ui/language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitTranslationResource() { Q_INIT_RESOURCE(qev_translations); }

namespace qev {

namespace {

QTranslator& EnglishTranslator() {
  static QTranslator translator;
  return translator;
}

// Qt's own texts in Russian; the English window keeps Qt's source texts.
QTranslator& QtRussianTranslator() {
  static QTranslator translator;
  return translator;
}

bool UseQtRussian(bool Russian) {
  QTranslator& qt = QtRussianTranslator();
  // Removed for Russian too, since installing it a second time would list it twice.
  QCoreApplication::removeTranslator(&qt);
  if (!Russian) return true;
  if (qt.isEmpty()) {
    InitTranslationResource();
    if (!qt.load(QStringLiteral(":/i18n/qtbase_ru.qm"))) return false;
  }
  return QCoreApplication::installTranslator(&qt);
}

}  // namespace

TLanguage LanguageFor(const QStringList& UiLanguages) {
  if (UiLanguages.isEmpty()) return TLanguage::Russian;
  const QString& first = UiLanguages.first();
  // QLocale gives these the language C, so the test below would choose English.
  if (first == QLatin1String("C") || first == QLatin1String("POSIX")) return TLanguage::Russian;
  // Later entries don't count: "de", "ru" gives English.
  return QLocale(first).language() == QLocale::Russian ? TLanguage::Russian : TLanguage::English;
}

TLanguage SystemLanguage() { return LanguageFor(QLocale::system().uiLanguages()); }

bool UseLanguage(TLanguage Language) {
  QTranslator& english = EnglishTranslator();
  if (Language == TLanguage::Russian) {
    QCoreApplication::removeTranslator(&english);
    return UseQtRussian(true);
  }
  // With false this only removes and returns true, so the result is not checked.
  UseQtRussian(false);
  if (english.isEmpty()) {
    InitTranslationResource();
    if (!english.load(QStringLiteral(":/i18n/qev-config_en.qm"))) return false;
  }
  QCoreApplication::removeTranslator(&english);
  if (!QCoreApplication::installTranslator(&english)) return false;
  return true;
}

}  // namespace qev
