#include "texts/shown_text.h"

#ifndef QEV_ABOUT_MAKER
#error "QEV_ABOUT_MAKER must be defined by the build"
#endif
#ifndef QEV_ABOUT_WEB
#error "QEV_ABOUT_WEB must be defined by the build"
#endif

namespace qev {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string ApplicationTitle() { return "Конфигурация контроллера QEV CEC RTC"; }

std::string AboutText() {
  const std::string cr = "\r";
  return ApplicationTitle() + cr + cr + "Версия A0.1" + cr + cr + QEV_ABOUT_MAKER + cr + cr +
         QEV_ABOUT_WEB;
}

std::string PrintableText(std::string_view Text) {
  std::string shown;
  shown.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(Text[i]);
    // C1 controls are two bytes in UTF-8, 0xC2 then 0x80..0x9F; 0xC2 only ever leads.
    const bool c1 = byte == 0xC2 && i + 1 < Text.size() &&
                    (static_cast<unsigned char>(Text[i + 1]) & 0xE0) == 0x80;
    if (byte < 0x20 || byte == 0x7F || c1) {
      shown += kReplacementCharacter;
      if (c1) ++i;
    } else {
      shown += Text[i];
    }
  }
  return shown;
}

std::string ErrorBoxText(std::string_view Message) {
  // In UTF-8 a last character beyond ASCII ends in a byte above 0x7F, and so sorts after "."
  // as its UTF-16 unit does.
  std::string text(Message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace qev

namespace qev {

std::string NotTakenText(TNotTaken Why, const std::vector<std::string>& Settings) {
  std::string text;
  switch (Why) {
    case TNotTaken::NotAcknowledged:
      text = "Устройство не подтвердило запись: ";
      break;
    case TNotTaken::Dropped:
      text = "Связь прервалась, запись не подтверждена: ";
      break;
    case TNotTaken::NotSent:
      text = "Изменение не отправлено устройству: ";
      break;
  }
  for (std::size_t i = 0; i < Settings.size(); ++i) {
    if (i > 0) text += ", ";
    text += Settings[i];
  }
  return text;
}

std::string CecSettingName() { return "параметры CEC"; }

std::string NotAnsweredText(TDeviceCommand Command) {
  switch (Command) {
    case TDeviceCommand::SyncTime:
      return "Устройство не подтвердило установку часов";
    case TDeviceCommand::TvOn:
      return "Устройство не подтвердило включение телевизора";
    case TDeviceCommand::TvOff:
      return "Устройство не подтвердило выключение телевизора";
    case TDeviceCommand::TvState:
      return "Устройство не ответило на запрос состояния телевизора";
  }
  return std::string();
}

std::string UnconfirmedText() { return "Значение не подтверждено устройством"; }

std::string RefusedText() {
  return "Устройство не приняло изменение; показано значение устройства";
}

}  // namespace qev
