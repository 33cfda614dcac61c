#include "ui/window_texts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <array>

#include "texts/shown_text.h"
#include "texts/time_text.h"
#include "ui/language.h"

namespace qev {

namespace {

// The core's texts that the window shows as they are in Russian, translated by their text.
constexpr std::array kCoreTexts = {
    QT_TRANSLATE_NOOP("qev::TWindowTexts", "Конфигурация контроллера QEV CEC RTC"),
    QT_TRANSLATE_NOOP("qev::TWindowTexts", "Версия A0.1"),
};

QString CoreText(const std::string& Text) {
  for (const char* known : kCoreTexts) {
    if (Text == known) return QCoreApplication::translate("qev::TWindowTexts", known);
  }
  return QString::fromStdString(Text);
}

}  // namespace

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

QString OpenFailureReason(const TOpenError& Error) {
  // In Russian the reason is the core's own text, advice and all.
  if (CurrentLanguage() == TLanguage::Russian) {
    return QString::fromStdString(OpenFailureText(Error));
  }
  const QString port = QString::fromStdString(ShownPortName(Error.Port));
  switch (Error.Kind) {
    case TOpenFailure::None:
      return {};
    case TOpenFailure::NotFound:
      return QCoreApplication::translate("qev::TWindowTexts", "порт %1 не найден").arg(port);
    case TOpenFailure::NoPermission:
      if (Error.Group.empty())
        return QCoreApplication::translate("qev::TWindowTexts", "нет доступа к %1").arg(port);
      return QCoreApplication::translate("qev::TWindowTexts", "нет доступа к %1 (группа %2)")
          .arg(port, QString::fromStdString(Error.Group));
    case TOpenFailure::Busy:
      if (Error.Holder.empty())
        return QCoreApplication::translate("qev::TWindowTexts", "порт занят другой программой");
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
    case TOpenFailure::Other:
      break;
  }
  return QCoreApplication::translate("qev::TWindowTexts", "не удалось открыть %1 (код ошибки %2)")
      .arg(port, QString::number(Error.SystemError));
}

QString TvPowerStatusText(std::int32_t State) {
  QString state;
  switch (State) {
    case kTvStateNotAsked:
      state = QCoreApplication::translate("qev::TWindowTexts", "Неизвестно");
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
    default:
      break;
  }
  return QCoreApplication::translate("qev::TWindowTexts", "Состояние телевизора: ") + state;
}

QString PlayerText(const TGetDeviceStatusResponsePacketData& Status) {
  switch (Status.PlayerOn) {
    case 0:
      return QCoreApplication::translate("qev::TWindowTexts", "выключен");
    case 1:
      return QCoreApplication::translate("qev::TWindowTexts", "включен");
    default:
      return {};
  }
}

QString WorkModeText(const TGetDeviceStatusResponsePacketData& Status) {
  switch (Status.WorkMode) {
    case 0:
      return QCoreApplication::translate("qev::TWindowTexts", "автономный");
    case 1:
      return QCoreApplication::translate("qev::TWindowTexts", "командный");
    default:
      return {};
  }
}

QString DayName(int Day) {
  static constexpr std::array kDays = {
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Вс"), QT_TRANSLATE_NOOP("qev::TWindowTexts", "Пн"),
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Вт"), QT_TRANSLATE_NOOP("qev::TWindowTexts", "Ср"),
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Чт"), QT_TRANSLATE_NOOP("qev::TWindowTexts", "Пт"),
      QT_TRANSLATE_NOOP("qev::TWindowTexts", "Сб"),
  };
  if (Day < 0 || Day >= static_cast<int>(kDays.size())) return QStringLiteral("?");
  return QCoreApplication::translate("qev::TWindowTexts", kDays[static_cast<std::size_t>(Day)]);
}

QString ClockText(const TGetCurrentTimeResponsePacketData& Time) {
  // The core's text with its day name, which is the last word before the flag's mark.
  const QString text = QString::fromStdString(DeviceClockText(Time));
  if (Time.DayOfWeek >= DayNames.size()) return text;
  const QString day = QString::fromUtf8(DayNames[Time.DayOfWeek]);
  const qsizetype at = text.lastIndexOf(day);
  if (at < 0) return text;
  return text.left(at) + DayName(Time.DayOfWeek) + text.mid(at + day.size());
}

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
  }
  return {};
}

QString CecSettingCaption() {
  return QCoreApplication::translate("qev::TWindowTexts", "параметры CEC");
}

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

QString CommandCutOffStatusText(TDeviceCommand Command) {
  return QCoreApplication::translate("qev::TWindowTexts",
                                     "Связь прервалась, команда не подтверждена: %1")
      .arg(CommandCaption(Command));
}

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

QString TitleText() { return CoreText(ApplicationTitle()); }

QString AboutBoxText() {
  // The core's lines are separated by carriage returns; Qt breaks plain text at line feeds.
  const QStringList lines = QString::fromStdString(AboutText()).split(QLatin1Char('\r'));
  QStringList shown;
  for (const QString& line : lines) shown << CoreText(line.toStdString());
  return shown.join(QLatin1Char('\n'));
}

QString ErrorMessageText(const QString& Message) {
  static const QRegularExpression notATime(QStringLiteral("^'(.*)' is not a valid time$"),
                                           QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = notATime.match(Message);
  if (!match.hasMatch()) return Message;
  return QCoreApplication::translate("qev::TWindowTexts", "'%1' is not a valid time")
      .arg(match.captured(1));
}

}  // namespace qev
