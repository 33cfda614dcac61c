/*
 * Words what the window shows about the link, the clock, the TV and the settings, as Russian
 * source texts that Qt's translator may replace. The functions keep no state, so they can be
 * called in any order. Small phrases feed larger ones: OpenFailureReason serves both the
 * connection state and the search summary, and CommandCaption and DriftText are set into whole
 * sentences. An empty result is a signal in several places, telling the caller to leave out a
 * part. The context string and the source text together are the translator's key, so changing
 * either one loses the existing translation.
 */
#include "ui/window_texts.h"

#ifndef QEV_ABOUT_MAKER
#error "QEV_ABOUT_MAKER must be defined by the build"
#endif
#ifndef QEV_ABOUT_WEB
#error "QEV_ABOUT_WEB must be defined by the build"
#endif

#include <QCoreApplication>
#include <QStringList>
#include <array>

#include "link/port_name.h"
#include "texts/shown_text.h"
#include "texts/time_text.h"

namespace qev {

// Port is used only while searching and Error only for a failed connection; the other states
// ignore both. A state without a case gives an empty text.
QString ConnectionStateText(TConnectionState State, const std::string& Port,
                            const TOpenError& Error) {
  switch (State) {
    case stConnected:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Установлено соединение с устройством");
    case stDisconnected:
      return QCoreApplication::translate("qev::TWindowTexts", "Нет подключения к устройству");
    case stConnecting:
      return QCoreApplication::translate("qev::TWindowTexts", "Установка соединения с устройством");
    case stConnectError: {
      const QString text = QCoreApplication::translate(
          "qev::TWindowTexts", "Произошла ошибка при подключении к устройству");
      const QString reason = OpenFailureReason(Error);
      // The colon is added only with a reason, so an Error of kind None leaves the plain sentence.
      return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
    }
    case stNotFound:
      return QCoreApplication::translate("qev::TWindowTexts", "Устройство не найдено");
    case stSearching:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Автоматический поиск устройства (%1)")
          .arg(QString::fromStdString(ShownPortName(Port)));
    case stConnectionLost:
      return QCoreApplication::translate("qev::TWindowTexts", "Связь с устройством потеряна");
  }
  return {};
}

// The text starts in lower case because callers put it after a colon or in brackets. Empty is
// returned for None alone; both callers rely on that to tell that there is nothing to explain.
QString OpenFailureReason(const TOpenError& Error) {
  const QString port = QString::fromStdString(ShownPortName(Error.Port));
  switch (Error.Kind) {
    case TOpenFailure::None:
      return {};
    case TOpenFailure::NotFound:
      return QCoreApplication::translate("qev::TWindowTexts", "порт %1 не найден").arg(port);
    case TOpenFailure::NoPermission:
      switch (AccessAdviceOf(Error)) {
        case TAccessAdvice::JoinGroup:
          // Both values go in with one arg call. Chained calls would search the port's name too,
          // and a "%2" in it would be taken for a placeholder.
          return QCoreApplication::translate("qev::TWindowTexts", "нет доступа к %1 (группа %2)")
              .arg(port, QString::fromStdString(Error.Group));
        case TAccessAdvice::UdevRule:
          return QCoreApplication::translate(
                     "qev::TWindowTexts",
                     "нет доступа к %1: устройство открывает только его владелец (%2); доступ "
                     "пользователям даёт правило udev с %3 или %4")
              .arg(port, QString::fromStdString(Error.Owner), QString::fromUtf8(kUdevAccessRule),
                   QString::fromUtf8(kUdevSeatRule));
        // This break leaves only the inner switch, so a refusal without advice goes on to the
        // plain "нет доступа" text below it.
        case TAccessAdvice::None:
          break;
      }
      return QCoreApplication::translate("qev::TWindowTexts", "нет доступа к %1").arg(port);
    case TOpenFailure::Busy:
      // Checked first, since the texts below all name the holder.
      if (Error.Holder.empty())
        return QCoreApplication::translate("qev::TWindowTexts", "порт занят другой программой");
      // The advice takes precedence over the process number: when a udev rule would help, the PID
      // is not shown even if it is known.
      if (BusyAdviceOf(Error) == TBusyAdvice::UdevRule) {
        return QCoreApplication::translate(
                   "qev::TWindowTexts",
                   "порт занят программой %1: она принимает контроллер за модем; правило udev "
                   "от «sudo qevctl udev-rule --install» велит ей не трогать его")
            .arg(QString::fromStdString(Error.Holder));
      }
      // Zero or a negative number is no process to name, so the program is shown without "(PID
      // ...)".
      if (Error.HolderPid <= 0) {
        return QCoreApplication::translate("qev::TWindowTexts", "порт занят программой %1")
            .arg(QString::fromStdString(Error.Holder));
      }
      return QCoreApplication::translate("qev::TWindowTexts", "порт занят программой %1 (PID %2)")
          .arg(QString::fromStdString(Error.Holder), QString::number(Error.HolderPid));
    case TOpenFailure::NotASerialPort:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "%1 не является последовательным портом")
          .arg(port);
    case TOpenFailure::SettingsRefused:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "порт %1 не принял настройки %2 бод, 8N1")
          .arg(port, QString::number(Error.BaudRate));
    case TOpenFailure::OwnTerminal:
      // The controlling terminal has its own wording; any other value of Own is described as the
      // program's standard input or output.
      if (Error.Own == TOwnTerminal::Controlling) {
        return QCoreApplication::translate("qev::TWindowTexts",
                                           "%1 — терминал, в котором работает программа, а не порт")
            .arg(port);
      }
      return QCoreApplication::translate(
                 "qev::TWindowTexts",
                 "%1 — терминал стандартного ввода или вывода программы, а не порт")
          .arg(port);
    case TOpenFailure::Console:
      return QCoreApplication::translate("qev::TWindowTexts", "%1 — системная консоль, а не порт")
          .arg(port);
    case TOpenFailure::Other:
      // Leaves the switch for the general text with the system's error number, where a kind
      // without a case ends as well.
      break;
  }
  return QCoreApplication::translate("qev::TWindowTexts", "не удалось открыть %1 (код ошибки %2)")
      .arg(port, QString::number(Error.SystemError));
}

namespace {

// Why a probed port did not answer; empty for one that answered or that another port's answer
// cut short.
QString ProbeEndReason(const TSearchEntry& Entry) {
  switch (Entry.End) {
    case TProbeEnd::Silent:
      return QCoreApplication::translate("qev::TWindowTexts", "нет ответа");
    case TProbeEnd::NoIdentity:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "ответ на проверку связи, но не на запрос имени");
    case TProbeEnd::NotOpened:
    case TProbeEnd::Refused:
      // For a port that could not be opened, or was refused, the reason lies in the entry's open
      // error and not in the probe, so the wording is the same as for a failed connection.
      return OpenFailureReason(Entry.Why);
    case TProbeEnd::Answered:
    case TProbeEnd::Overtaken:
      break;
  }
  return {};
}

}  // namespace

// Sorts the search log into ports that were probed without success and ports that were never
// probed, and gives each group its own sentence, the probed ones first. Entries of any other step,
// and probes that answered or were overtaken, add nothing; a log with only such entries gives an
// empty text.
QString SearchLeftAloneText(const std::vector<TSearchEntry>& Log) {
  QStringList leftAlone;
  QStringList silent;
  for (const TSearchEntry& entry : Log) {
    const QString port = QString::fromStdString(ShownPortName(entry.Port));
    // The step decides here, not the probe's end: a port refused at this step was not probed, so
    // its reason is read from Why directly.
    if (entry.Step == TSearchStep::Refused) {
      leftAlone << QStringLiteral("%1 (%2)").arg(port, OpenFailureReason(entry.Why));
    } else if (const QString reason = ProbeEndReason(entry);
               entry.Step == TSearchStep::Probed && !reason.isEmpty()) {
      // An empty reason means the probe did not fail, so the port must not be listed as
      // unanswered.
      silent << QStringLiteral("%1 (%2)").arg(port, reason);
    }
  }
  QStringList parts;
  if (!silent.isEmpty()) {
    // Ports are parted by semicolons because a reason may hold a comma itself, as in "бод, 8N1".
    parts << QCoreApplication::translate("qev::TWindowTexts", "Не ответили порты: %1")
                 .arg(silent.join(QStringLiteral("; ")));
  }
  if (!leftAlone.isEmpty()) {
    parts << QCoreApplication::translate("qev::TWindowTexts", "Не проверены порты: %1")
                 .arg(leftAlone.join(QStringLiteral("; ")));
  }
  // Joining puts the full stop between the sentences only when both are there, and none at the
  // end.
  return parts.join(QStringLiteral(". "));
}

// State is either one of the window's own marks (not asked, asking) or a tv value from the device,
// so both sets must stay distinct numbers or the switch will not compile.
QString TvPowerStatusText(std::int32_t State) {
  QString state;
  switch (State) {
    case kTvStateNotAsked:
      state = QCoreApplication::translate("qev::TWindowTexts", "Неизвестно");
      break;
    case kTvStateAsking:
      state = QCoreApplication::translate("qev::TWindowTexts", "запрашивается");
      break;
    case tvOn:
      state = QCoreApplication::translate("qev::TWindowTexts", "Включен");
      break;
    case tvOff:
      state = QCoreApplication::translate("qev::TWindowTexts", "Выключен");
      break;
    case tvSwitchingOn:
      state = QCoreApplication::translate("qev::TWindowTexts", "В процессе включения");
      break;
    case tvSwitchingOff:
      state = QCoreApplication::translate("qev::TWindowTexts", "В процессе выключения");
      break;
    case tvNoAnswer:
      state = QCoreApplication::translate("qev::TWindowTexts", "Неизвестно (нет ответа)");
      break;
    // An unlisted number gets no word: the caption is then shown with nothing after its colon.
    default:
      break;
  }
  return QCoreApplication::translate("qev::TWindowTexts", "Состояние телевизора: ") + state;
}

// Only 0 and 1 have a word; any other value gives an empty text, so that an unexpected number is
// not shown as either state.
QString PlayerText(const TDeviceStatus& Status) {
  switch (Status.PlayerOn) {
    case 0:
      return QCoreApplication::translate("qev::TWindowTexts", "выключен");
    case 1:
      return QCoreApplication::translate("qev::TWindowTexts", "включен");
    default:
      return {};
  }
}

// Like PlayerText, gives an empty text for a value other than 0 and 1.
QString WorkModeText(const TDeviceStatus& Status) {
  switch (Status.WorkMode) {
    case 0:
      return QCoreApplication::translate("qev::TWindowTexts", "автономный");
    case 1:
      return QCoreApplication::translate("qev::TWindowTexts", "командный");
    default:
      return {};
  }
}

// Day counts from Sunday as 0, so 1 is "Пн" and 6 is "Сб". The grid shows Monday first, which is
// the business of kGridDays; reordering this table would misname the days.
QString DayName(int Day) {
  // The macro only marks the names for Qt's translation tools. They are translated at each call,
  // so the static table does not fix the language of the first use.
  static constexpr std::array kDays = {
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Вс"), QT_TRANSLATE_NOOP("qev::TWindowTexts", "Пн"),
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Вт"), QT_TRANSLATE_NOOP("qev::TWindowTexts", "Ср"),
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Чт"), QT_TRANSLATE_NOOP("qev::TWindowTexts", "Пт"),
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Сб"),
  };
  // Checked before the cast to an unsigned index, where a negative day would become a huge one.
  if (Day < 0 || Day >= static_cast<int>(kDays.size())) return QStringLiteral("?");
  return QCoreApplication::translate("qev::TWindowTexts", kDays[static_cast<std::size_t>(Day)]);
}

QString ClockText(const TDeviceTime& Time) {
  // "HH:MM:SS DD.MM.YY" and the day's name ("?" for the 3-bit field's 7, which names no day),
  // then "!" when the clock's flag 7 is set.
  const QString shown = QString::asprintf("%.2d:%.2d:%.2d %.2d.%.2d.%.2d ", Time.Hour, Time.Minute,
                                          Time.Second, Time.Day, Time.Month, Time.Year) +
                        DayName(Time.DayOfWeek);
  // The weekday is the device's own field and is not worked out from the date. For example 9:05:00
  // on day 1, month 2, year 25 with weekday 6 gives "09:05:00 01.02.25 Сб", and a "!" follows
  // directly when the flag is 1.
  return Time.Flag7 == 1 ? shown + QLatin1Char('!') : shown;
}

// Names are set in as given, parted by commas. The list should not be empty, or the sentence ends
// at its colon; NotTakenTexts skips empty lists for this reason.
QString NotTakenStatusText(TNotTaken Why, const QStringList& Settings) {
  const QString settings = Settings.join(QStringLiteral(", "));
  switch (Why) {
    case TNotTaken::NotAcknowledged:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Устройство не подтвердило запись: %1")
          .arg(settings);
    case TNotTaken::Dropped:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Связь прервалась, запись не подтверждена: %1")
          .arg(settings);
    case TNotTaken::NotSent:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Изменение не отправлено устройству: %1")
          .arg(settings);
    case TNotTaken::NotStored:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Устройство приняло, но не сохранило запись: %1")
          .arg(settings);
  }
  return {};
}

// Needs at least one name, as the question has no wording for an empty list.
QString CloseUnfinishedQuestion(const QStringList& Settings) {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Запись в устройство не закончена: %1. Закрыть окно?")
      .arg(Settings.join(QStringLiteral(", ")));
}

QString ClosedUnwrittenText(const QStringList& Settings) {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Окно закрыто, запись в устройство не закончена: %1")
      .arg(Settings.join(QStringLiteral(", ")));
}

// One name for the CEC settings together: LostEditsText gives it to each lost CEC edit, so several
// of them show as a single entry.
QString CecSettingCaption() {
  return QCoreApplication::translate("qev::TWindowTexts", "параметры CEC");
}

// Switching and setting the clock are worded as not confirmed, while the state request, which
// changes nothing, is worded as not answered.
QString NotAnsweredStatusText(TDeviceCommand Command) {
  switch (Command) {
    case TDeviceCommand::SyncTime:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Устройство не подтвердило установку часов");
    case TDeviceCommand::TvOn:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Устройство не подтвердило включение телевизора");
    case TDeviceCommand::TvOff:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Устройство не подтвердило выключение телевизора");
    case TDeviceCommand::TvState:
      return QCoreApplication::translate("qev::TWindowTexts",
                                         "Устройство не ответило на запрос состояния телевизора");
  }
  return {};
}

// Compares the state read after a switch with the one asked for. TvOn with tvOn gives the short
// success text; TvOn with tvOff gives "Телевизор не включился"; TvOn with tvSwitchingOn, or with
// no answer, gives "Включение телевизора не подтверждено". The last two are followed by the state
// itself.
QString TvSwitchOutcomeText(TDeviceCommand Switch, std::int32_t State) {
  // Anything but TvOn is treated as switching off, so only the two switch commands make sense
  // here.
  const bool on = Switch == TDeviceCommand::TvOn;
  if (State == (on ? tvOn : tvOff)) {
    return on ? QCoreApplication::translate("qev::TWindowTexts", "Телевизор включён")
              : QCoreApplication::translate("qev::TWindowTexts", "Телевизор выключен");
  }
  QString outcome;
  // The opposite state is a definite failure; a state in between or unknown proves neither result
  // and gets the weaker wording below.
  if (State == (on ? tvOff : tvOn)) {
    outcome = on ? QCoreApplication::translate("qev::TWindowTexts", "Телевизор не включился")
                 : QCoreApplication::translate("qev::TWindowTexts", "Телевизор не выключился");
  } else {
    outcome = on ? QCoreApplication::translate("qev::TWindowTexts",
                                               "Включение телевизора не подтверждено")
                 : QCoreApplication::translate("qev::TWindowTexts",
                                               "Выключение телевизора не подтверждено");
  }
  return outcome + QStringLiteral(". ") + TvPowerStatusText(State);
}

// The sign is always shown for a nonzero drift: 5 gives "+5 с", -3 gives "-3 с" and 0 gives "0 с".
QString DriftText(std::int64_t Seconds) {
  // QString::number writes the minus itself, so only the plus has to be added.
  const QString number =
      Seconds > 0 ? QLatin1Char('+') + QString::number(Seconds) : QString::number(Seconds);
  return QCoreApplication::translate("qev::TWindowTexts", "%1 с").arg(number);
}

QString DriftCaption(std::int64_t Seconds) {
  return QCoreApplication::translate("qev::TWindowTexts", "расхождение с часами ПК: %1")
      .arg(DriftText(Seconds));
}

// Clock is the finished text, such as ClockText makes. It goes in together with the drift in one
// arg call, so neither text is searched for placeholders.
QString ClockDescription(const QString& Clock, std::int64_t Seconds) {
  return QCoreApplication::translate("qev::TWindowTexts", "Время устройства %1, %2")
      .arg(Clock, DriftCaption(Seconds));
}

// Whether the drift counts as set is the caller's decision; this text and ClockNotSetStatusText
// show the same number and differ only in the verdict.
QString ClockSetStatusText(std::int64_t DriftSeconds) {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Часы устройства установлены: расхождение %1")
      .arg(DriftText(DriftSeconds));
}

QString ClockNotSetStatusText(std::int64_t DriftSeconds) {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Часы устройства не установлены: расхождение %1")
      .arg(DriftText(DriftSeconds));
}

// For a clock that was set but not read back, so there is no drift to give.
QString ClockSetUnreadStatusText() {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Часы устройства установлены; время устройства не прочитано");
}

// A noun phrase in lower case, made to stand after the colon of the command status texts below. A
// command without a case gives an empty caption, and those texts then end at the colon.
QString CommandCaption(TDeviceCommand Command) {
  switch (Command) {
    case TDeviceCommand::SyncTime:
      return QCoreApplication::translate("qev::TWindowTexts", "установка часов");
    case TDeviceCommand::TvOn:
      return QCoreApplication::translate("qev::TWindowTexts", "включение телевизора");
    case TDeviceCommand::TvOff:
      return QCoreApplication::translate("qev::TWindowTexts", "выключение телевизора");
    case TDeviceCommand::TvState:
      return QCoreApplication::translate("qev::TWindowTexts", "запрос состояния телевизора");
  }
  return {};
}

QString CommandNotSentStatusText(TDeviceCommand Command) {
  return QCoreApplication::translate("qev::TWindowTexts", "Команда не отправлена устройству: %1")
      .arg(CommandCaption(Command));
}

QString CommandSentStatusText(TDeviceCommand Command) {
  return QCoreApplication::translate("qev::TWindowTexts", "Команда отправлена устройству: %1")
      .arg(CommandCaption(Command));
}

QString CommandCutOffStatusText(TDeviceCommand Command) {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Связь прервалась, команда не подтверждена: %1")
      .arg(CommandCaption(Command));
}

// What is set in unchanged and should be a phrase that fits after a colon. TStatusLine keeps the
// finished text and compares it with the panel's, to learn whether the retry is still shown.
QString RetryingStatusText(const QString& What) {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Устройство не отвечает, отправляется снова: %1")
      .arg(What);
}

QString UnconfirmedTip() {
  return QCoreApplication::translate("qev::TWindowTexts", "Значение не подтверждено устройством");
}

QString RefusedTip() {
  return QCoreApplication::translate(
      "qev::TWindowTexts", "Устройство не приняло изменение; показано значение устройства");
}

QString OutsideListTip() {
  return QCoreApplication::translate("qev::TWindowTexts", "Устройство хранит значение вне списка");
}

// Takes the time as text, since a value that is no real time has to be shown as it was given.
QString ImpossibleValueText(const std::string& Time) {
  return QCoreApplication::translate("qev::TWindowTexts", "%1 — недопустимое значение в устройстве")
      .arg(QString::fromStdString(Time));
}

QString ImpossibleValueTip() {
  return QCoreApplication::translate(
      "qev::TWindowTexts",
      "Устройство хранит время, которого не бывает; введите другое время, чтобы исправить");
}

// Also heads the box with the status line's details and opens the about text, so a change shows in
// those places too.
QString TitleText() {
  return QCoreApplication::translate("qev::TWindowTexts", "Конфигурация контроллера QEV CEC RTC");
}

// The two build macros must be string literals, as QStringLiteral accepts nothing else; the checks
// at the top stop a build that leaves either undefined.
QString AboutBoxText() {
  // Seven lines, every second one empty; the maker's lines are the build's, in no language.
  return QStringList{TitleText(),
                     QString(),
                     QCoreApplication::translate("qev::TWindowTexts", "Версия A0.1"),
                     QString(),
                     QStringLiteral(QEV_ABOUT_MAKER),
                     QString(),
                     QStringLiteral(QEV_ABOUT_WEB)}
      .join(QLatin1Char('\n'));
}

// The source text is English here, so without a loaded translation this message appears in
// English. The quotes keep an empty or blank input visible.
QString NotATimeText(const std::string& Text) {
  return QCoreApplication::translate("qev::TWindowTexts", "'%1' is not a valid time")
      .arg(QString::fromStdString(Text));
}

}  // namespace qev
