/*
 * Lets the user pick a settings file, writes or reads it as a JSON profile, and words each outcome
 * in the window's language. The functions keep no state of their own: the folder last used belongs
 * to the caller and passes through AskSettingsFile by reference. Failures travel as text, so
 * WriteSettingsFile returns an empty string for success, and ReadSettingsFile gives either the
 * settings or the reason there are none. Such a reason is worded to fit as the last part of the
 * sentences built at the end, next to the path it concerns.
 */
#include "ui/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "profile/profile_file.h"

namespace qev {

namespace {

// Why a file operation failed: the window's words for a refused access, the system's reason
// for anything else (a full disk, a missing folder).
QString Reason(const QFileDevice& File) {
  if (File.error() == QFileDevice::PermissionsError) {
    return QCoreApplication::translate("qev::TSettingsFile", "нет доступа");
  }
  return File.errorString();
}

// The system's reason a file could not be opened or read, in the window's words where it has
// its own.
QString SystemReason(int Error) {
  // Error is an errno value. The default branch decodes strerror's text from the locale's 8-bit
  // encoding, so it must not be read as UTF-8.
  switch (Error) {
    case ENOENT:
      return QCoreApplication::translate("qev::TSettingsFile", "нет такого файла");
    case EACCES:
    case EPERM:
      return QCoreApplication::translate("qev::TSettingsFile", "нет доступа");
    case EISDIR:
      return QCoreApplication::translate("qev::TSettingsFile", "это папка");
    default:
      return QString::fromLocal8Bit(std::strerror(Error));
  }
}

// The limit named here is the constant ReadSettingsFile passes to the reader, so the message
// follows a change of it. The division is of integers: a limit of 1.5 MiB would be shown as 1.
QString TooLarge() {
  return QCoreApplication::translate("qev::TSettingsFile", "файл больше %1 МиБ")
      .arg(profile::kProfileSizeLimit / (1024 * 1024));
}

// A text from the file (a key, what the JSON reader last read), cut to a length that the status
// bar and a box show at once: a key of a megabyte must not flood either.
QString FromFile(const std::string& Text) {
  // Counted in UTF-16 units, with the ellipsis included: 60 units pass whole, while 61 become the
  // first 59 and the ellipsis.
  constexpr qsizetype kMost = 60;
  QString text = QString::fromStdString(Text);
  if (text.size() <= kMost) return text;
  qsizetype keep = kMost - 1;
  // A character outside the basic plane takes two units. If the last unit kept is the first half
  // of such a pair, it goes too, since half a pair is not valid text; the result is then 59 units
  // long.
  if (text.at(keep - 1).isHighSurrogate()) --keep;
  return text.left(keep) + QChar(0x2026);
}

// For display only: the file functions get the path as it came, with Qt's forward slashes.
QString Shown(const QString& Path) { return QDir::toNativeSeparators(Path); }

QString Names(const QStringList& Settings) { return Settings.join(QStringLiteral(", ")); }

}  // namespace

// Blocks until the dialog closes. An empty result means the user chose nothing, and Folder then
// keeps its old value.
QString AskSettingsFile(QWidget* Parent, TSettingsFileUse Use, QString& Folder) {
  const bool save = Use == TSettingsFileUse::Save;
  QFileDialog dialog(
      Parent,
      save ? QCoreApplication::translate("qev::TSettingsFile", "Сохранить настройки в файл")
           : QCoreApplication::translate("qev::TSettingsFile", "Загрузить настройки из файла"));
  // Set before the other properties, as Qt asks for this option; the captions set below rely on
  // Qt's own dialog being used.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters({QCoreApplication::translate("qev::TSettingsFile", "Настройки (*.json)"),
                         QCoreApplication::translate("qev::TSettingsFile", "Все файлы (*)")});
  // Completes a name typed without a suffix, so "home" is saved as "home.json". When loading, the
  // name must match an existing file, so nothing is added.
  if (save) dialog.setDefaultSuffix(QStringLiteral("json"));
  dialog.setDirectory(Folder.isEmpty() ? QDir::homePath() : Folder);
  // Qt's own dialog brings its texts in English; the captions a user reads first come in the
  // window's language.
  dialog.setLabelText(QFileDialog::LookIn,
                      QCoreApplication::translate("qev::TSettingsFile", "Папка:"));
  dialog.setLabelText(QFileDialog::FileName,
                      QCoreApplication::translate("qev::TSettingsFile", "Имя файла:"));
  dialog.setLabelText(QFileDialog::FileType,
                      QCoreApplication::translate("qev::TSettingsFile", "Тип файла:"));
  dialog.setLabelText(QFileDialog::Accept,
                      save ? QCoreApplication::translate("qev::TSettingsFile", "Сохранить")
                           : QCoreApplication::translate("qev::TSettingsFile", "Открыть"));
  dialog.setLabelText(QFileDialog::Reject,
                      QCoreApplication::translate("qev::TSettingsFile", "Отмена"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString path = dialog.selectedFiles().constFirst();
  // Remembered for the next call, which opens the dialog in this folder.
  Folder = QFileInfo(path).absolutePath();
  return path;
}

// QSaveFile collects the text in a temporary file and puts it in place of Path at commit, so a
// failure at an earlier step leaves a previous file there as it was.
QString WriteSettingsFile(const QString& Path, const profile::TSettings& Settings) {
  const std::string text = profile::ProfileJson(Settings).dump(2) + '\n';
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly)) return Reason(file);
  // A short write counts as a failure too, not just the -1 of an error.
  if (file.write(text.data(), static_cast<qint64>(text.size())) !=
      static_cast<qint64>(text.size())) {
    // Taken before cancelWriting, which sets an error of its own and would hide the real reason.
    QString why = Reason(file);
    file.cancelWriting();
    return why;
  }
  // Data still buffered is written out here, so a full disk may show up at this point even after
  // write reported every byte.
  if (!file.commit()) return Reason(file);
  return {};
}

// Works in two stages, first the bytes and then their meaning; the first fault ends it, and its
// text fills the second field of the result.
TSettingsRead ReadSettingsFile(const QString& Path) {
  using profile::TFileFault;
  // The path is handed over as UTF-16, so names outside ASCII do not depend on the locale's narrow
  // encoding.
  const profile::TFileRead read = profile::ReadProfileFile(
      std::filesystem::path(Path.toStdU16String()), profile::kProfileSizeLimit);
  // There is no default branch: a new fault without a case here would go on to the parser as if
  // the file had been read.
  switch (read.Fault) {
    case TFileFault::None:
      break;
    case TFileFault::System:
      return {{}, SystemReason(read.Error)};
    case TFileFault::Directory:
      return {{}, QCoreApplication::translate("qev::TSettingsFile", "это папка")};
    case TFileFault::TooLarge:
      return {{}, TooLarge()};
    case TFileFault::Fifo:
    case TFileFault::Device:
    case TFileFault::Socket:
    case TFileFault::NotRegular:
      return {{}, QCoreApplication::translate("qev::TSettingsFile", "это не обычный файл")};
  }
  std::variant<profile::TSettings, profile::TProfileError> settings =
      profile::ReadProfile(read.Bytes);
  if (const auto* error = std::get_if<profile::TProfileError>(&settings)) {
    return {{}, ProfileErrorText(*error)};
  }
  return {std::get<profile::TSettings>(settings), {}};
}

// Detail and the numbers mean different things by fault: Most is the deepest nesting for TooDeep,
// the required version for WrongVersion and the upper bound for OutOfRange.
QString ProfileErrorText(const profile::TProfileError& Error) {
  using profile::TProfileFault;
  const QString detail = FromFile(Error.Detail);
  QString why;
  switch (Error.Fault) {
    case TProfileFault::NotJson:
      why = Error.Line == 0
                ? QCoreApplication::translate("qev::TSettingsFile", "это не JSON: %1").arg(detail)
                : QCoreApplication::translate("qev::TSettingsFile",
                                              "это не JSON (строка %1, столбец %2): %3")
                      .arg(Error.Line)
                      .arg(Error.Column)
                      .arg(detail);
      break;
    case TProfileFault::TooDeep:
      why = QCoreApplication::translate(
                "qev::TSettingsFile", "вложено глубже, чем бывает в профиле (не более %1 уровней)")
                .arg(Error.Most);
      break;
    case TProfileFault::GivenTwice:
      why = QCoreApplication::translate("qev::TSettingsFile", "указан дважды");
      break;
    case TProfileFault::NotAnObject:
      why = QCoreApplication::translate("qev::TSettingsFile", "должен быть объектом");
      break;
    case TProfileFault::UnknownKey:
      why = QCoreApplication::translate("qev::TSettingsFile", "неизвестный ключ");
      break;
    case TProfileFault::Missing:
      why = QCoreApplication::translate("qev::TSettingsFile", "отсутствует");
      break;
    // Here detail is the text the profile must hold, not the one found in it.
    case TProfileFault::WrongFormat:
      why = QCoreApplication::translate("qev::TSettingsFile", "должен быть \"%1\"").arg(detail);
      break;
    case TProfileFault::WrongVersion:
      why = QCoreApplication::translate("qev::TSettingsFile", "должна быть %1").arg(Error.Most);
      break;
    case TProfileFault::NotAnInteger:
      why = QCoreApplication::translate("qev::TSettingsFile", "должно быть целое число");
      break;
    case TProfileFault::OutOfRange:
      why = QCoreApplication::translate("qev::TSettingsFile", "должно быть от %1 до %2")
                .arg(Error.Least)
                .arg(Error.Most);
      break;
    case TProfileFault::NotATimeText:
      why = QCoreApplication::translate(
          "qev::TSettingsFile",
          "должно быть время \"Ч:ММ[:СС]\" (часы 0..23, минуты и секунды 0..59) или null");
      break;
    case TProfileFault::DashForNone:
      why = QCoreApplication::translate(
          "qev::TSettingsFile", "\"-\" не время: отсутствие времени профиль пишет как null");
      break;
    case TProfileFault::NotATimeOfDay:
      why = QCoreApplication::translate("qev::TSettingsFile", "\"%1\" не время суток").arg(detail);
      break;
  }
  // The key is joined on rather than passed through arg, so percent signs in it stay as they are.
  // A missing key named "days" reads "days: отсутствует"; with no key the reason stands alone.
  return Error.Key.empty() ? why : FromFile(Error.Key) + QStringLiteral(": ") + why;
}

QString SettingsSavedText(const QString& Path) {
  return QCoreApplication::translate("qev::TSettingsFile", "Настройки сохранены в файл %1")
      .arg(Shown(Path));
}

// At least one list must have entries, or the sentence ends at its colon. With both filled, the
// two reasons are joined by a semicolon.
QString SettingsNotSavedText(const QStringList& Pending, const QStringList& Misfits) {
  QStringList why;
  if (!Pending.isEmpty()) {
    why << QCoreApplication::translate("qev::TSettingsFile",
                                       "устройство не подтвердило значение: %1")
               .arg(Names(Pending));
  }
  if (!Misfits.isEmpty()) {
    why << QCoreApplication::translate("qev::TSettingsFile",
                                       "значение, которого не может быть в профиле: %1")
               .arg(Names(Misfits));
  }
  return QCoreApplication::translate("qev::TSettingsFile", "Настройки не сохранены: %1")
      .arg(why.join(QStringLiteral("; ")));
}

// The two-argument arg fills both places in one pass. With chained calls, a path such as
// "a%2.json" would have the reason put into its name.
QString SettingsNotWrittenText(const QString& Path, const QString& Why) {
  return QCoreApplication::translate("qev::TSettingsFile", "Файл %1 не записан: %2")
      .arg(Shown(Path), Why);
}

QString SettingsNotLoadedText(const QString& Path, const QString& Why) {
  return QCoreApplication::translate("qev::TSettingsFile", "Настройки из файла %1 не загружены: %2")
      .arg(Shown(Path), Why);
}

QString SettingsFileNotConnectedText(TSettingsFileUse Use) {
  return Use == TSettingsFileUse::Save
             ? QCoreApplication::translate("qev::TSettingsFile",
                                           "Нет подключения к устройству: настройки не сохранены")
             : QCoreApplication::translate(
                   "qev::TSettingsFile",
                   "Нет подключения к устройству: настройки из файла не загружены");
}

// Sent names the settings on their way to the device; an empty list means there was nothing to
// write. The text promises no outcome, which SettingsLoadResultText words.
QString SettingsLoadedText(const QString& Path, const QStringList& Sent) {
  if (Sent.isEmpty()) {
    return QCoreApplication::translate("qev::TSettingsFile",
                                       "Устройство уже хранит настройки из файла %1")
        .arg(Shown(Path));
  }
  return QCoreApplication::translate("qev::TSettingsFile",
                                     "Настройки из файла %1 записываются в устройство: %2")
      .arg(Shown(Path), Names(Sent));
}

// Each entry of NotTaken is a sentence without its final full stop, as the joining ". " supplies
// the one between entries.
QString SettingsLoadResultText(const QString& Path, const QStringList& NotTaken) {
  if (NotTaken.isEmpty()) {
    return QCoreApplication::translate("qev::TSettingsFile",
                                       "Настройки из файла %1 записаны в устройство")
        .arg(Shown(Path));
  }
  return QCoreApplication::translate("qev::TSettingsFile",
                                     "Настройки из файла %1 записаны не все. %2")
      .arg(Shown(Path), NotTaken.join(QStringLiteral(". ")));
}

}  // namespace qev
