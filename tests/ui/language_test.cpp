// The window's two languages: which one the system's languages choose, every text in Russian
// (the source, unchanged) and in English, the texts of what the controller reports chosen by
// state, the accessible names a screen reader reads, the status bar's announcement and the
// menus' mnemonics.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>
#include <ostream>

#include "link/open_failure.h"
#include "texts/time_text.h"
#include "ui/accessibility.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/settings_file.h"
#include "ui/window_texts.h"
#include "ui_support.h"

// Sets the program's language, then compares what the window's widgets and text functions give
// with a Russian and an English string kept side by side. The language is shared by the whole
// program and is read when a text is made, so tables hold functions, called after the switch,
// rather than finished strings. The fixture's Make switches first and builds the window second.
// Failure and Status build the reports that are put into words. The printer here makes a failed
// comparison show a QString as quoted, readable text.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}

namespace qev {
namespace {

// Russian is restored after each test, as every other test of the program expects it.
struct TLanguages : ::testing::Test {
  // Google Test runs this after a failed ASSERT too, so a test that stops halfway in English does
  // not pass its language on to the next one. The window in W still exists at this point; it goes
  // with the fixture afterwards.
  void TearDown() override { UseLanguage(TLanguage::Russian); }
  // An ASSERT that fails here only leaves Make, not the test that called it. Callers therefore
  // wrap the call in ASSERT_NO_FATAL_FAILURE; without it they would go on with a null W or with
  // the window of the previous language.
  void Make(TLanguage Language) {
    ASSERT_TRUE(UseLanguage(Language));
    // On a second call the new window is built before the assignment destroys the old one, so
    // pointers to the old window's widgets must not be kept from one language to the next.
    W = std::make_unique<TfMain>(test::FixedPorts({"ttyUSB0"}));
    // With its timer stopped, no tick can change the window while its texts are being compared.
    W->TickTimer()->stop();
  }
  std::unique_ptr<TfMain> W;
};

// One letter from U+0400 to U+04FF is enough: "Пн 07:00" counts, "Mo 07:00" does not, and neither
// does an empty text. The expression is static, so it is compiled once for the many texts it is
// run on.
bool HasCyrillic(const QString& Text) {
  static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  return Text.contains(cyrillic);
}

TEST(LanguageChoice, RussianWhenRussianComesFirstOrForTheCLocaleEnglishOtherwise) {
  struct TCase {
    QStringList UiLanguages;
    TLanguage Expected;
  };
  // The first entry decides: "ru", "de-DE" gives Russian, while "uk-UA", "ru-RU" gives English
  // although Russian is in the list. The language part counts and not the territory, so "ru-UA" is
  // Russian. An empty list is treated like the C locale.
  const TCase cases[] = {
      {{"ru-RU", "ru-Cyrl-RU", "ru"}, TLanguage::Russian},
      {{"ru"}, TLanguage::Russian},
      {{"ru-UA", "uk"}, TLanguage::Russian},
      {{"ru", "de-DE"}, TLanguage::Russian},
      {{"C"}, TLanguage::Russian},
      {{"POSIX"}, TLanguage::Russian},
      {{}, TLanguage::Russian},
      {{"en-US", "en-Latn-US", "en"}, TLanguage::English},
      {{"en-GB"}, TLanguage::English},
      {{"de-DE", "de"}, TLanguage::English},
      {{"uk-UA", "ru-RU"}, TLanguage::English},
      {{"de-DE", "ru-RU"}, TLanguage::English},
      {{"zh-Hans-CN"}, TLanguage::English},
  };
  for (const TCase& c : cases) {
    // The joined list is added to the message because the two enum values alone would not tell
    // which case failed.
    EXPECT_EQ(LanguageFor(c.UiLanguages), c.Expected) << c.UiLanguages.join(',').toStdString();
  }
}

// Every text the window shows at start, in both languages: the Russian source texts unchanged.
TEST_F(TLanguages, EveryCaptionInRussianAndEnglish) {
  struct TText {
    // Takes the window as an argument, since a new one is built for each language and a widget
    // pointer stored in the table would dangle after the first pass.
    std::function<QString(TfMain&)> Shown;
    QString Russian;
    QString English;
  };
  // The ampersands belong to the expected strings, as text() and title() return a caption with its
  // mnemonic mark. A moved mark fails here even when the words are unchanged. Item 0 of a time
  // list is the choice that stands for no switching at all.
  const std::vector<TText> texts = {
      {[](TfMain& W) { return W.windowTitle(); }, "Конфигурация контроллера QEV CEC RTC",
       "QEV CEC RTC controller configuration"},
      {[](TfMain& W) { return W.PortCaption->text(); }, "&Порт подключения устройства",
       "&Device port"},
      {[](TfMain& W) { return W.ConnectButton->text(); }, "По&дключиться", "C&onnect"},
      {[](TfMain& W) { return W.SearchButton->text(); }, "&Автопоиск", "&Search"},
      {[](TfMain& W) { return W.DeviceNameLabel->text(); }, "нет подключения", "not connected"},
      {[](TfMain& W) { return W.SyncClockButton->text(); }, "Син&хронизировать", "S&ynchronise"},
      {[](TfMain& W) { return W.PlayerLabel->text(); }, "неизвестно", "unknown"},
      {[](TfMain& W) { return W.WorkModeLabel->text(); }, "неизвестно", "unknown"},
      {[](TfMain& W) { return W.PowerOnCaption->text(); }, "Время &включения", "Po&wer-on time"},
      {[](TfMain& W) { return W.PowerOffCaption->text(); }, "Время в&ыключения", "Power-off t&ime"},
      {[](TfMain& W) { return W.Days[0].PowerOn->itemText(0); }, "Не вкл.", "No on"},
      {[](TfMain& W) { return W.Days[0].PowerOff->itemText(0); }, "Не выкл.", "No off"},
      {[](TfMain& W) { return W.TvOnButton->text(); }, "Вклю&чить телевизор", "Switch TV o&n"},
      {[](TfMain& W) { return W.TvOffButton->text(); }, "Вы&ключить телевизор", "Switch TV o&ff"},
      {[](TfMain& W) { return W.TvStatusButton->text(); }, "Получ&ить статус", "&Get status"},
      {[](TfMain& W) { return W.ControlMenu->title(); }, "&Управление", "&Control"},
      {[](TfMain& W) { return W.StatusDetailsAction->text(); }, "&Подробнее о состоянии...",
       "Status &details..."},
      {[](TfMain& W) { return W.ExitAction->text(); }, "&Выход", "E&xit"},
      {[](TfMain& W) { return W.SaveSettingsAction->text(); }, "&Сохранить настройки в файл…",
       "&Save settings to file…"},
      {[](TfMain& W) { return W.LoadSettingsAction->text(); }, "&Загрузить настройки из файла…",
       "&Load settings from file…"},
      {[](TfMain& W) { return W.HelpMenu->title(); }, "&Справка", "&Help"},
      {[](TfMain& W) { return W.AboutAction->text(); }, "&О программе...", "&About..."},
  };
  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    ASSERT_NO_FATAL_FAILURE(Make(language));
    for (const TText& text : texts) {
      // The table's functions run against the window just built, so one row checks both languages.
      EXPECT_EQ(text.Shown(*W), language == TLanguage::Russian ? text.Russian : text.English);
    }
    // The captions without a field of their own, in the order they are laid out.
    QStringList captions;
    // findChildren walks the tree depth first in the order the children were added, so the
    // comparison below also depends on the order in which the labels enter the panel.
    for (QLabel* l : W->SettingsPanel->findChildren<QLabel*>()) {
      // An empty object name is what marks a plain caption here. A label that is given a name
      // drops out of this list and needs a row in the table above instead.
      if (l->objectName().isEmpty()) captions << l->text();
    }
    // Compared as a whole list, so a missing, added or swapped caption fails just as a wrong word
    // does.
    const QStringList expected = language == TLanguage::Russian
                                     ? QStringList{"Подключено устройство",
                                                   "Время устройства",
                                                   "Состояние плеера",
                                                   "Режим работы",
                                                   "&Логический адрес CEC",
                                                   "Вход &телевизора",
                                                   "Ежедневно",
                                                   "Пн",
                                                   "Вт",
                                                   "Ср",
                                                   "Чт",
                                                   "Пт",
                                                   "Сб",
                                                   "Вс",
                                                   "Функциональный контроль"}
                                     : QStringList{"Connected device",
                                                   "Device time",
                                                   "Player",
                                                   "Work mode",
                                                   "CEC logical &address",
                                                   "&Television input",
                                                   "Daily",
                                                   "Mo",
                                                   "Tu",
                                                   "We",
                                                   "Th",
                                                   "Fr",
                                                   "Sa",
                                                   "Su",
                                                   "TV control"};
    EXPECT_EQ(captions, expected);
  }
}

// What the English window shows, speaks and offers holds no Russian left untranslated.
TEST_F(TLanguages, NothingOfTheEnglishWindowIsLeftInRussian) {
  ASSERT_NO_FATAL_FAILURE(Make(TLanguage::English));
  // Everything is gathered first and checked in one loop at the end, so one run names each text
  // left in Russian instead of stopping at the first.
  QStringList shown{W->windowTitle()};
  for (QWidget* widget : W->findChildren<QWidget*>()) {
    // Neither of these is seen on the window itself: one is spoken and the other appears on
    // hovering, so a missed translation there is easy to overlook.
    shown << widget->accessibleName() << widget->toolTip();
    if (auto* l = qobject_cast<QLabel*>(widget)) shown << l->text();
    if (auto* b = qobject_cast<QPushButton*>(widget)) shown << b->text();
    if (auto* c = qobject_cast<QComboBox*>(widget)) {
      // All items are read, not just the current one, since the others show only when the list is
      // opened.
      for (int i = 0; i < c->count(); ++i) shown << c->itemText(i);
    }
  }
  for (QAction* action : W->findChildren<QAction*>()) shown << action->text();
  for (QMenu* menu : W->findChildren<QMenu*>()) shown << menu->title();
  // Widgets without a name, tip or text add empty strings, which pass because they hold no letter
  // at all.
  for (const QString& text : shown) EXPECT_FALSE(HasCyrillic(text)) << text.toStdString();
}

// Port, speed and error number are fixed, and the expected strings repeat them: "/dev/ttyACM0",
// "38400 бод" and "код ошибки 71". Changing a value here means changing those strings. Owner,
// group and mode stay empty or zero unless a test on permissions gives them.
TOpenError Failure(TOpenFailure Kind, const std::string& Owner = "", const std::string& Group = "",
                   unsigned Mode = 0) {
  TOpenError error;
  error.Kind = Kind;
  error.Port = "/dev/ttyACM0";
  error.BaudRate = 38400;
  error.SystemError = 71;
  error.Owner = Owner;
  error.Group = Group;
  error.NodeMode = Mode;
  return error;
}

// Puts the same value in both fields, so one helper serves PlayerText and WorkModeText: 0 gives
// "off" and "autonomous", 1 gives "on" and "command", and 2, which neither has a word for, gives
// an empty text.
TDeviceStatus Status(std::uint8_t Value) {
  TDeviceStatus status;
  status.PlayerOn = Value;
  status.WorkMode = Value;
  return status;
}

// What the controller and the device report, put in words by the window from its code, once in
// each language. The permission advice is the one the core decides (a group to join, or the
// udev rule for a node that only its owner or root's group may open), worded alike in both.
TEST_F(TLanguages, ReportedCodesInRussianAndInEnglish) {
  struct TCase {
    // Called once for each language. The table is built before the language is switched, so a
    // ready string here would keep whatever language was set at that moment.
    std::function<QString()> Text;
    QString Russian;
    QString English;
  };
  // Held by ModemManager, the one holder in these cases whose text carries advice. The cases below
  // copy it and change only the holder, which shows that the advice depends on the name.
  TOpenError heldBy = Failure(TOpenFailure::Busy);
  heldBy.Holder = "ModemManager";
  const auto reason = [](const TOpenError& Error) {
    // The error is captured by value because the argument is usually a temporary, gone long before
    // the case is run.
    return [Error] { return OpenFailureReason(Error); };
  };
  const auto state = [](TConnectionState State) {
    return [State] {
      // The port passed in and the port in the error differ on purpose. The search text must show
      // /dev/ttyS4, while the connection error must show /dev/ttyACM0 from the failure, so a
      // mix-up of the two is caught.
      return ConnectionStateText(State, "/dev/ttyS4", Failure(TOpenFailure::NotFound));
    };
  };
  const auto tv = [](std::int32_t State) { return [State] { return TvPowerStatusText(State); }; };
  // Three of the first rows share NoPermission and differ in what is known of the node. Without
  // owner and group the text stops at the port; root with dialout and 0660 names the group; root
  // with root and 0660 gives the udev advice instead, as there is no group a user would join.
  std::vector<TCase> cases = {
      {reason(Failure(TOpenFailure::None)), "", ""},
      {reason(Failure(TOpenFailure::NotFound)), "порт /dev/ttyACM0 не найден",
       "port /dev/ttyACM0 not found"},
      {reason(Failure(TOpenFailure::NoPermission)), "нет доступа к /dev/ttyACM0",
       "no access to /dev/ttyACM0"},
      {reason(Failure(TOpenFailure::NoPermission, "root", "dialout", 0660)),
       "нет доступа к /dev/ttyACM0 (группа dialout)", "no access to /dev/ttyACM0 (group dialout)"},
      {reason(Failure(TOpenFailure::NoPermission, "root", "root", 0660)),
       "нет доступа к /dev/ttyACM0: устройство открывает только его владелец (root); доступ "
       "пользователям даёт правило udev с GROUP=\"dialout\", MODE=\"0660\" или TAG+=\"uaccess\"",
       "no access to /dev/ttyACM0: only its owner (root) may open the device; a udev rule with "
       "GROUP=\"dialout\", MODE=\"0660\" or TAG+=\"uaccess\" gives users access"},
      {reason(Failure(TOpenFailure::Busy)), "порт занят другой программой",
       "the port is in use by another program"},
      {reason(heldBy),
       "порт занят программой ModemManager: она принимает контроллер за модем; правило udev от "
       "«sudo qevctl udev-rule --install» велит ей не трогать его",
       "the port is in use by ModemManager, which takes the controller for a modem; "
       "'sudo qevctl udev-rule --install' gives it a rule to leave the device alone"},
      {reason([&] {
         // The lambda is called on the spot, so its reference to heldBy is used at once and only
         // the finished error goes into the case.
         TOpenError error = heldBy;
         error.Holder = "minicom";
         return error;
       }()),
       "порт занят программой minicom", "the port is in use by minicom"},
      {reason([&] {
         TOpenError error = heldBy;
         error.Holder = "minicom";
         // The PID is added to the text only when it is known: the case above leaves it unset and
         // ends at the name, this one ends in "(PID 812)".
         error.HolderPid = 812;
         return error;
       }()),
       "порт занят программой minicom (PID 812)", "the port is in use by minicom (PID 812)"},
      {reason(Failure(TOpenFailure::NotASerialPort)),
       "/dev/ttyACM0 не является последовательным портом", "/dev/ttyACM0 is not a serial port"},
      {reason([] {
         TOpenError error = Failure(TOpenFailure::OwnTerminal);
         // Own chooses between two wordings of the same failure: the terminal the program runs in
         // here, and the terminal of its standard input or output in the next case.
         error.Own = TOwnTerminal::Controlling;
         return error;
       }()),
       "/dev/ttyACM0 — терминал, в котором работает программа, а не порт",
       "/dev/ttyACM0 is the terminal the program runs in, not a port"},
      {reason([] {
         TOpenError error = Failure(TOpenFailure::OwnTerminal);
         error.Own = TOwnTerminal::Input;
         return error;
       }()),
       "/dev/ttyACM0 — терминал стандартного ввода или вывода программы, а не порт",
       "/dev/ttyACM0 is the terminal of the program's standard input or output, not a port"},
      {reason(Failure(TOpenFailure::Console)), "/dev/ttyACM0 — системная консоль, а не порт",
       "/dev/ttyACM0 is the system console, not a port"},
      {[] {
         TOpenError held = Failure(TOpenFailure::Busy);
         held.Port = "/dev/ttyUSB1";
         held.Holder = "gpsd";
         // Each step lands in one of two lists or in none. ttyUSB0 (silent) and ttyUSB2 (no
         // identity) go under the ports that did not answer; ttyUSB1 and ttyACM0 (refused) go
         // under those left alone, each with its failure's reason in brackets. ttyS0 (legacy) and
         // ttyUSB3 (overtaken) appear in neither, so they must be absent from the text.
         return SearchLeftAloneText(
             {{"/dev/ttyS0", TSearchStep::Legacy, {}},
              {"/dev/ttyUSB0", TSearchStep::Probed, {}, TProbeEnd::Silent},
              {"/dev/ttyUSB1", TSearchStep::Refused, held, TProbeEnd::Refused},
              {"/dev/ttyUSB2", TSearchStep::Probed, {}, TProbeEnd::NoIdentity},
              {"/dev/ttyUSB3", TSearchStep::Probed, {}, TProbeEnd::Overtaken},
              {"/dev/ttyACM0", TSearchStep::Refused, Failure(TOpenFailure::Console),
               TProbeEnd::Refused}});
       },
       "Не ответили порты: /dev/ttyUSB0 (нет ответа); /dev/ttyUSB2 (ответ на проверку связи, но "
       "не на запрос имени). Не проверены порты: /dev/ttyUSB1 (порт занят программой gpsd); "
       "/dev/ttyACM0 (/dev/ttyACM0 — системная консоль, а не порт)",
       "Ports that did not answer: /dev/ttyUSB0 (no answer); /dev/ttyUSB2 (answered the ping, not "
       "the name request). Ports left alone: /dev/ttyUSB1 (the port is in use by gpsd); "
       "/dev/ttyACM0 (/dev/ttyACM0 is the system console, not a port)"},
      {[] {
         // With nothing to list, the text is empty and has no bare headings, so one legacy port
         // gives "".
         return SearchLeftAloneText({{"/dev/ttyS1", TSearchStep::Legacy, {}}});
       },
       "", ""},
      {reason(Failure(TOpenFailure::SettingsRefused)),
       "порт /dev/ttyACM0 не принял настройки 38400 бод, 8N1",
       "port /dev/ttyACM0 refused the settings 38400 baud, 8N1"},
      {reason(Failure(TOpenFailure::Other)), "не удалось открыть /dev/ttyACM0 (код ошибки 71)",
       "could not open /dev/ttyACM0 (error code 71)"},
      {state(stConnected), "Установлено соединение с устройством", "Connected to the device"},
      {state(stDisconnected), "Нет подключения к устройству", "Not connected to a device"},
      {state(stConnecting), "Установка соединения с устройством", "Connecting to the device"},
      {state(stConnectError),
       "Произошла ошибка при подключении к устройству: порт /dev/ttyACM0 не найден",
       "Could not connect to the device: port /dev/ttyACM0 not found"},
      {[] { return ConnectionStateText(stConnectError, "", Failure(TOpenFailure::None)); },
       "Произошла ошибка при подключении к устройству", "Could not connect to the device"},
      {state(stNotFound), "Устройство не найдено", "No device found"},
      {state(stSearching), "Автоматический поиск устройства (/dev/ttyS4)",
       "Searching for the device (/dev/ttyS4)"},
      {state(stConnectionLost), "Связь с устройством потеряна", "Connection to the device lost"},
      {tv(kTvStateNotAsked), "Состояние телевизора: Неизвестно", "Television status: Unknown"},
      {tv(tvOn), "Состояние телевизора: Включен", "Television status: On"},
      {tv(tvOff), "Состояние телевизора: Выключен", "Television status: Off"},
      {tv(tvSwitchingOn), "Состояние телевизора: В процессе включения",
       "Television status: Switching on"},
      {tv(tvSwitchingOff), "Состояние телевизора: В процессе выключения",
       "Television status: Switching off"},
      {tv(tvNoAnswer), "Состояние телевизора: Неизвестно (нет ответа)",
       "Television status: Unknown (no answer)"},
      {tv(kTvStateAsking), "Состояние телевизора: запрашивается", "Television status: being asked"},
      {[] { return CommandSentStatusText(TDeviceCommand::TvOn); },
       "Команда отправлена устройству: включение телевизора",
       "Sent to the device: switching the television on"},
      {[] { return PlayerText(Status(0)); }, "выключен", "off"},
      {[] { return PlayerText(Status(1)); }, "включен", "on"},
      {[] { return PlayerText(Status(2)); }, "", ""},
      {[] { return WorkModeText(Status(0)); }, "автономный", "autonomous"},
      {[] { return WorkModeText(Status(1)); }, "командный", "command"},
      {[] { return WorkModeText(Status(2)); }, "", ""},
      // Named settings as the window names them: day names and the CEC parameters.
      {[] {
         // The names are asked for inside the lambda, after the language is set, so the list
         // inside the sentence is in the same language as the sentence: "Пн, Вт" or "Mo, Tu".
         return NotTakenStatusText(TNotTaken::NotAcknowledged,
                                   {DayName(1), DayName(2), CecSettingCaption()});
       },
       "Устройство не подтвердило запись: Пн, Вт, параметры CEC",
       "The device did not confirm the write: Mo, Tu, CEC settings"},
      {[] {
         return NotTakenStatusText(TNotTaken::Dropped, {DayName(1), CecSettingCaption()});
       },
       "Связь прервалась, запись не подтверждена: Пн, параметры CEC",
       "The connection ended before the write was confirmed: Mo, CEC settings"},
      {[] { return NotTakenStatusText(TNotTaken::NotSent, {DayName(2)}); },
       "Изменение не отправлено устройству: Вт", "Not sent to the device: Tu"},
      {[] {
         return CloseUnfinishedQuestion({DayName(3), DayName(4), DayName(5)});
       },
       "Запись в устройство не закончена: Ср, Чт, Пт. Закрыть окно?",
       "Writing to the device is not finished: We, Th, Fr. Close the window?"},
      {[] {
         return ClosedUnwrittenText({DayName(1), CecSettingCaption()});
       },
       "Окно закрыто, запись в устройство не закончена: Пн, параметры CEC",
       "The window was closed before writing to the device finished: Mo, CEC settings"},
      {[] { return NotAnsweredStatusText(TDeviceCommand::SyncTime); },
       "Устройство не подтвердило установку часов", "The device did not confirm setting the clock"},
      {[] { return NotAnsweredStatusText(TDeviceCommand::TvOn); },
       "Устройство не подтвердило включение телевизора",
       "The device did not confirm switching the television on"},
      {[] { return NotAnsweredStatusText(TDeviceCommand::TvOff); },
       "Устройство не подтвердило выключение телевизора",
       "The device did not confirm switching the television off"},
      {[] { return NotAnsweredStatusText(TDeviceCommand::TvState); },
       "Устройство не ответило на запрос состояния телевизора",
       "The device did not answer the television status request"},
      {UnconfirmedTip, "Значение не подтверждено устройством", "Value not confirmed by the device"},
      {RefusedTip, "Устройство не приняло изменение; показано значение устройства",
       "The device did not take the change; the device's value is shown"},
      {TitleText, "Конфигурация контроллера QEV CEC RTC", "QEV CEC RTC controller configuration"},
      {[] { return NotATimeText("7:\uFFFD15"); }, "'7:\uFFFD15' is not a valid time",
       "'7:\uFFFD15' is not a valid time"},
      // The clock's drift, signed, truncated toward zero by the caller.
      {[] { return ClockSetStatusText(0); }, "Часы устройства установлены: расхождение 0 с",
       "Device clock set: off by 0 s"},
      {[] { return ClockNotSetStatusText(40); },
       "Часы устройства не установлены: расхождение +40 с", "Device clock not set: off by +40 s"},
      {[] { return ClockSetUnreadStatusText(); },
       "Часы устройства установлены; время устройства не прочитано",
       "Device clock set; its time was not read back"},
      {[] { return DriftCaption(-3); }, "расхождение с часами ПК: -3 с",
       "off the PC's clock by -3 s"},
      {[] { return ClockDescription("07:05:09 24.12.26 Чт", 2); },
       "Время устройства 07:05:09 24.12.26 Чт, расхождение с часами ПК: +2 с",
       "Device time 07:05:09 24.12.26 Чт, off the PC's clock by +2 s"},
      // A switch's outcome once the television's state is in.
      {[] { return TvSwitchOutcomeText(TDeviceCommand::TvOn, tvOn); }, "Телевизор включён",
       "The television is on"},
      {[] { return TvSwitchOutcomeText(TDeviceCommand::TvOff, tvOff); }, "Телевизор выключен",
       "The television is off"},
      {[] { return TvSwitchOutcomeText(TDeviceCommand::TvOn, tvOff); },
       "Телевизор не включился. Состояние телевизора: Выключен",
       "The television did not switch on. Television status: Off"},
      {[] { return TvSwitchOutcomeText(TDeviceCommand::TvOff, tvNoAnswer); },
       "Выключение телевизора не подтверждено. Состояние телевизора: Неизвестно (нет ответа)",
       "Switching the television off is not confirmed. Television status: Unknown (no answer)"},
  };
  // One fixed moment, 07:05:09 on 24.12.26, with single-digit hour, minute and second so that the
  // leading zeros are checked too. The weekday is left out here, as the loop below sets it for
  // each case.
  TDeviceTime clock;
  clock.Hour = 7;
  clock.Minute = 5;
  clock.Second = 9;
  clock.Day = 24;
  clock.Month = 12;
  clock.Year = 26;
  clock.Flag7 = 1;
  // Indexed by the day's number, with Sunday as 0. The eighth entry is for 7, which is no day of
  // the week and must come out as "?" rather than fail.
  const char* russianDays[] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "?"};
  const char* englishDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa", "?"};
  // Adds two cases for each number from 0 to 7, one for the bare day name and one for the whole
  // clock text, sixteen in all.
  for (int day = 0; day < 8; ++day) {
    const QString time = QStringLiteral("07:05:09 24.12.26 ");
    cases.push_back({[day] { return DayName(day); }, russianDays[day], englishDays[day]});
    // Each case keeps its own copy of the clock, and mutable lets the call write the weekday into
    // it. For day 4 the result is "07:05:09 24.12.26 Чт!" or "07:05:09 24.12.26 Th!".
    cases.push_back({[clock, day]() mutable {
                       clock.DayOfWeek = static_cast<std::uint8_t>(day);
                       return ClockText(clock);
                     },
                     time + russianDays[day] + "!", time + englishDays[day] + "!"});
  }

  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    // No window is needed here: the text functions follow the program's language by themselves.
    ASSERT_TRUE(UseLanguage(language));
    const bool russian = language == TLanguage::Russian;
    for (const TCase& c : cases) EXPECT_EQ(c.Text(), russian ? c.Russian : c.English);
    // Seven lines, every second one empty; the maker's two are the build's own.
    const QStringList about = AboutBoxText().split(QLatin1Char('\n'));
    // Fatal, because the lines below read entries 4 to 6, which a shorter text would not have.
    ASSERT_EQ(about.size(), 7);
    const QStringList head =
        russian ? QStringList{"Конфигурация контроллера QEV CEC RTC", "", "Версия A0.1", ""}
                : QStringList{"QEV CEC RTC controller configuration", "", "Version A0.1", ""};
    EXPECT_EQ(about.mid(0, 4), head);
    EXPECT_EQ(about[5], "");
    EXPECT_FALSE(about[4].isEmpty());
    EXPECT_FALSE(about[6].isEmpty());
  }
}

// A screen reader reads a name for every control; the schedule's fields, which have only a
// row and a column caption, are named by both.
TEST_F(TLanguages, EveryControlHasAnAccessibleName) {
  struct TName {
    std::function<QWidget*(const TfMain&)> Control;
    QString Russian;
    QString English;
  };
  using TWin = const TfMain&;
  // Days[0] is Sunday, so its two rows stand last to keep the week in its spoken order. The
  // English names write the day out, "Monday", where the window shows "Mo"; the Russian ones keep
  // the short form the window shows.
  const TName fields[] = {
      {[](TWin w) { return w.PortField; }, "Порт подключения устройства", "Device port"},
      {[](TWin w) { return w.CecAddressField; }, "Логический адрес CEC", "CEC logical address"},
      {[](TWin w) { return w.TvInputField; }, "Вход телевизора", "Television input"},
      {[](TWin w) { return w.DailyPowerOnField; }, "Ежедневно, время включения",
       "Every day, power-on time"},
      {[](TWin w) { return w.DailyPowerOffField; }, "Ежедневно, время выключения",
       "Every day, power-off time"},
      {[](TWin w) { return w.Days[1].PowerOn; }, "Пн, время включения", "Monday, power-on time"},
      {[](TWin w) { return w.Days[1].PowerOff; }, "Пн, время выключения", "Monday, power-off time"},
      {[](TWin w) { return w.Days[2].PowerOn; }, "Вт, время включения", "Tuesday, power-on time"},
      {[](TWin w) { return w.Days[2].PowerOff; }, "Вт, время выключения",
       "Tuesday, power-off time"},
      {[](TWin w) { return w.Days[3].PowerOn; }, "Ср, время включения", "Wednesday, power-on time"},
      {[](TWin w) { return w.Days[3].PowerOff; }, "Ср, время выключения",
       "Wednesday, power-off time"},
      {[](TWin w) { return w.Days[4].PowerOn; }, "Чт, время включения", "Thursday, power-on time"},
      {[](TWin w) { return w.Days[4].PowerOff; }, "Чт, время выключения",
       "Thursday, power-off time"},
      {[](TWin w) { return w.Days[5].PowerOn; }, "Пт, время включения", "Friday, power-on time"},
      {[](TWin w) { return w.Days[5].PowerOff; }, "Пт, время выключения", "Friday, power-off time"},
      {[](TWin w) { return w.Days[6].PowerOn; }, "Сб, время включения", "Saturday, power-on time"},
      {[](TWin w) { return w.Days[6].PowerOff; }, "Сб, время выключения",
       "Saturday, power-off time"},
      {[](TWin w) { return w.Days[0].PowerOn; }, "Вс, время включения", "Sunday, power-on time"},
      {[](TWin w) { return w.Days[0].PowerOff; }, "Вс, время выключения", "Sunday, power-off time"},
  };
  // A button is read by its caption, without the mnemonic's mark.
  const TName buttons[] = {
      {[](TWin w) { return w.ConnectButton; }, "Подключиться", "Connect"},
      {[](TWin w) { return w.SearchButton; }, "Автопоиск", "Search"},
      {[](TWin w) { return w.SyncClockButton; }, "Синхронизировать", "Synchronise"},
      {[](TWin w) { return w.TvOnButton; }, "Включить телевизор", "Switch TV on"},
      {[](TWin w) { return w.TvOffButton; }, "Выключить телевизор", "Switch TV off"},
      {[](TWin w) { return w.TvStatusButton; }, "Получить статус", "Get status"},
  };
  // What a screen reader can read as a control's name: its own, its caption's (the label it is
  // the buddy of) and its text box's.
  const auto accessibleNames = [](QWidget* Widget) {
    QStringList names;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Widget);
    // Qt gives no interface for some objects; such a widget then counts as having no name, which
    // the checks below report.
    if (face == nullptr) return names;
    // The order of collection matters: the widget's own name first, then its label's, then its
    // text box's, because accessibleName below takes the last one.
    names << face->text(QAccessible::Name);
    // Asks for the objects that stand in the label relation to this widget, which is how a caption
    // set as a field's buddy is found.
    for (const auto& [label, relation] : face->relations(QAccessible::Label)) {
      names << label->text(QAccessible::Name);
    }
    for (int i = 0; i < face->childCount(); ++i) {
      QAccessibleInterface* child = face->child(i);
      // An editable combo box has its text box as a child with this role. Its other children, such
      // as the list, are passed over, as their names do not name the field.
      if (child->role() == QAccessible::EditableText) names << child->text(QAccessible::Name);
    }
    // Removes the empty names, so that an empty list means that no name was found and last() below
    // is a real one.
    names.removeAll(QString());
    return names;
  };
  // Gives the last name found: the text box's if there is one, otherwise the label's, otherwise
  // the widget's own. A button with neither label nor text box is therefore known by its own name.
  const auto accessibleName = [&accessibleNames](QWidget* Widget) {
    const QStringList names = accessibleNames(Widget);
    return names.isEmpty() ? QString() : names.last();
  };
  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    ASSERT_NO_FATAL_FAILURE(Make(language));
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    const bool russian = language == TLanguage::Russian;
    for (const TName& name : fields) {
      QWidget* combo = name.Control(*W);
      // The field itself carries the name, as the focus events come from it.
      EXPECT_EQ(QAccessible::queryAccessibleInterface(combo)->text(QAccessible::Name),
                russian ? name.Russian : name.English);
      // Adds to the check above a message that lists all the names found, so a failure shows
      // whether the name is missing or merely different.
      EXPECT_TRUE(accessibleNames(combo).contains(russian ? name.Russian : name.English))
          << combo->objectName().toStdString() << ": "
          << accessibleNames(combo).join(" | ").toStdString();
    }
    for (const TName& name : buttons) {
      EXPECT_EQ(accessibleName(name.Control(*W)), russian ? name.Russian : name.English);
    }
    // Ties the table to the window: a push button added to the window fails here until it has a
    // row above.
    EXPECT_EQ(W->findChildren<QPushButton*>().size(), static_cast<qsizetype>(std::size(buttons)));
    // Every control that takes the focus is named, and no two alike.
    QSet<QString> seen;
    for (QWidget* widget : W->findChildren<QWidget*>()) {
      // Leaves out what the keyboard cannot reach or the user cannot see. The text box inside a
      // combo box is left out as well, because it belongs to a field already counted and its name
      // would look like a duplicate.
      if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(W.get()) ||
          qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) {
        continue;
      }
      const QString name = accessibleName(widget);
      EXPECT_FALSE(name.isEmpty()) << widget->objectName().toStdString();
      // Two controls with the same name could not be told apart by ear, so a repeated name is a
      // failure even when each is correct by itself.
      EXPECT_FALSE(seen.contains(name)) << name.toStdString();
      seen.insert(name);
    }
    // The nineteen fields and six buttons of the two tables. Any other number means that a control
    // which takes the focus has been added or lost, or that two share a name.
    EXPECT_EQ(seen.size(), 25);
  }
}

// Alt and a menu's underlined letter open it, in either language.
TEST_F(TLanguages, MenusOpenByTheirMnemonics) {
  struct TCase {
    TLanguage Language;
    Qt::Key ControlKey;
    Qt::Key HelpKey;
  };
  // For a letter, Qt's key code is the code point of its capital. Qt has no named constants for
  // Cyrillic keys, so they are cast from the numbers: 0x0423 for У and 0x0421 for С.
  const TCase cases[] = {
      {TLanguage::Russian, static_cast<Qt::Key>(0x0423), static_cast<Qt::Key>(0x0421)},  // У, С
      {TLanguage::English, Qt::Key_C, Qt::Key_H},
  };
  for (const TCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Make(c.Language));
    W->show();
    // Waits for the window to be active and not merely on screen, since Qt gives shortcuts and
    // mnemonics only to the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    for (const auto& [key, menu] :
         {std::pair{c.ControlKey, W->ControlMenu}, std::pair{c.HelpKey, W->HelpMenu}}) {
      // The text is sent along with the key, in lower case as a keyboard without Shift sends it.
      QTest::sendKeyEvent(QTest::Click, W.get(), key, QKeySequence(key).toString().toLower(),
                          Qt::AltModifier);
      // The menu may open only once events are handled, so the test waits for it. The init-capture
      // gives the lambda its own copy of the pointer, as some compilers refuse to capture a
      // structured binding directly.
      EXPECT_TRUE(test::WaitUntil([menu = menu] { return menu->isVisible(); }))
          << menu->title().toStdString();
      // An open menu takes the keyboard, so the next Alt key would go to it and not to the menu
      // bar.
      menu->hide();
    }
  }
}

// Alt and a control's underlined letter reach it (a caption's the caption's field, which takes
// the focus; a button's the button, which it presses), never typing the letter into the focused
// field; no two of a window's letters alike, the menus' included.
TEST_F(TLanguages, ButtonsAndCaptionsAnswerTheirMnemonics) {
  struct TMnemonic {
    QChar Russian;
    QChar English;
    std::function<QWidget*(const TfMain&)> Target;
  };
  // Each letter is the one after the ampersand in the caption: "По&дключиться" gives Д and
  // "C&onnect" gives O. For a caption such as "CEC logical &address", the target is the field
  // beside it and not the label.
  const TMnemonic mnemonics[] = {
      {u'Д', u'O', [](const TfMain& W) { return W.ConnectButton; }},
      {u'А', u'S', [](const TfMain& W) { return W.SearchButton; }},
      {u'Х', u'Y', [](const TfMain& W) { return W.SyncClockButton; }},
      {u'Л', u'A', [](const TfMain& W) { return W.CecAddressField; }},
      {u'Т', u'T', [](const TfMain& W) { return W.TvInputField; }},
      {u'В', u'W', [](const TfMain& W) { return W.DailyPowerOnField; }},
      {u'Ы', u'I', [](const TfMain& W) { return W.DailyPowerOffField; }},
      {u'Ч', u'N', [](const TfMain& W) { return W.TvOnButton; }},
      {u'К', u'F', [](const TfMain& W) { return W.TvOffButton; }},
      {u'И', u'G', [](const TfMain& W) { return W.TvStatusButton; }},
      {u'П', u'D', [](const TfMain& W) { return W.PortField; }},
  };
  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    ASSERT_NO_FATAL_FAILURE(Make(language));
    // A disabled control takes neither focus nor clicks, so the panel is enabled by hand instead
    // of by a connection.
    W->SetPanelEnabled(W->SettingsPanel, true);
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    // A known text in the port field, compared again after each key: a letter typed instead of
    // taken as a mnemonic would show up in it.
    W->PortField->lineEdit()->setText(QStringLiteral("ttyUSB0"));
    // Starts with the two menu letters, as they share Alt with the controls. mnemonic() gives them
    // in the form "Alt+C", and the letters added below have the same form.
    QStringList letters{QKeySequence::mnemonic(W->ControlMenu->title()).toString(),
                        QKeySequence::mnemonic(W->HelpMenu->title()).toString()};
    for (const TMnemonic& m : mnemonics) {
      const QChar letter = language == TLanguage::Russian ? m.Russian : m.English;
      const auto key = static_cast<Qt::Key>(letter.unicode());
      QWidget* target = m.Target(*W);
      bool clicked = false;
      // Null for a combo box, and this decides what counts as success below: a click for a button,
      // the focus for a field.
      auto* button = qobject_cast<QPushButton*>(target);
      QMetaObject::Connection click;
      if (button != nullptr) {
        click = QObject::connect(button, &QPushButton::clicked, [&clicked] { clicked = true; });
      }
      // Sent to the widget that has the focus, not to the window, because that is where a letter
      // could be typed by mistake. The focus moves as the loop goes on, so later keys start from
      // other fields.
      QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(letter.toLower()),
                          Qt::AltModifier);
      EXPECT_TRUE(test::WaitUntil([&] { return button != nullptr ? clicked : target->hasFocus(); }))
          << QString(letter).toStdString();
      // The handler writes to a local variable of this pass, so it must be disconnected before
      // that variable goes; a later click would otherwise write to a dead one.
      QObject::disconnect(click);
      EXPECT_EQ(W->PortField->currentText(), QStringLiteral("ttyUSB0"));
      letters << QKeySequence(QKeyCombination(Qt::AltModifier, key)).toString();
    }
    // The check in the other direction: each label or button with an ampersand must have its
    // letter in the list, so a new mnemonic cannot be added without a row in the table.
    for (QWidget* widget : W->findChildren<QWidget*>()) {
      QString text;
      if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
      if (auto* b = qobject_cast<QPushButton*>(widget)) text = b->text();
      if (text.contains(QLatin1Char('&'))) {
        EXPECT_TRUE(letters.contains(QKeySequence::mnemonic(text).toString()))
            << text.toStdString() << " has a letter the test does not know";
      }
    }
    letters.removeDuplicates();
    // Two menus and eleven controls. A letter used twice would vanish with the duplicates and
    // leave fewer than thirteen.
    EXPECT_EQ(letters.size(), 13);
  }
}

// With a Latin layout, the Russian window's menus open by the keys that carry their letters in
// the Russian layout (У on E, С on C), and an item is picked by its letter's key (П on G).
TEST_F(TLanguages, TheRussianMenusOpenByTheirKeysInALatinLayout) {
  ASSERT_NO_FATAL_FAILURE(Make(TLanguage::Russian));
  W->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  ASSERT_TRUE(test::Settled(*W));
  // With a Latin layout the key that carries У arrives as E with the text "e", so this is what the
  // window receives; no Cyrillic letter is sent.
  QTest::sendKeyEvent(QTest::Click, W.get(), Qt::Key_E, QStringLiteral("e"), Qt::AltModifier);
  ASSERT_TRUE(test::WaitUntil([&] { return W->ControlMenu->isVisible(); }));
  W->ControlMenu->hide();
  // Puts a known text in the status bar. The details box shows that text, so finding it at the end
  // proves that the key picked the intended item.
  W->ShowStatus(QStringLiteral("Нет подключения к устройству"));
  QTest::sendKeyEvent(QTest::Click, W.get(), Qt::Key_C, QStringLiteral("c"), Qt::AltModifier);
  ASSERT_TRUE(test::WaitUntil([&] { return W->HelpMenu->isVisible(); }));
  // Made before the key is pressed, so that it is already watching when the item opens its box.
  test::TBoxCloser closer;
  // No Alt here: in an open menu the letter alone picks the item.
  QTest::keyClick(W->HelpMenu, Qt::Key_G, Qt::NoModifier);
  ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
  EXPECT_EQ(closer.Boxes[0].Text, QStringLiteral("Нет подключения к устройству"));
}

// Every status text the window shows fits its status bar at the window's fixed size, in both
// languages, measured with the panel's own font: the longest of each kind, with the longest
// port names, every setting named, and the texts that come joined. Its whole text is also in
// the tooltip and in the box of Справка → Подробнее о состоянии....
TEST_F(TLanguages, EveryStatusTextFitsTheStatusBar) {
  // A long path of the kind Linux makes for USB serial devices. It stands in for the short port
  // names, since a text that fits with it leaves room for those.
  const std::string byId = "/dev/serial/by-id/usb-QEV_CEC_RTC_0105-if00";
  TOpenError ownerOnly = Failure(TOpenFailure::NoPermission);
  ownerOnly.Port = byId;
  // Owner and group are both root, which leads to the longest permission text, the one with the
  // udev rule.
  ownerOnly.Owner = "root";
  ownerOnly.Group = "root";
  TOpenError group = Failure(TOpenFailure::NoPermission, "root", "dialout", 0660);
  group.Port = byId;
  TOpenError heldBy = Failure(TOpenFailure::Busy);
  heldBy.Port = byId;
  heldBy.Holder = "ModemManager";
  // Seven digits, to make the part in brackets wide as well.
  heldBy.HolderPid = 4194304;
  TOpenError other = Failure(TOpenFailure::Other);
  other.Port = byId;
  TOpenError refused = Failure(TOpenFailure::SettingsRefused);
  refused.Port = byId;
  // All eight settings that can be named together. Sunday is number 0 but comes last, as the week
  // starts on Monday.
  const QStringList days{DayName(1), DayName(2), DayName(3), DayName(4),
                         DayName(5), DayName(6), DayName(0), CecSettingCaption()};
  const QString dot = QStringLiteral(". ");
  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    ASSERT_NO_FATAL_FAILURE(Make(language));
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    // The first text is used again after the loop for the details box. Joined texts are built here
    // with a full stop and a space between their halves, since two texts that fit singly may not
    // fit together. The drift of -9999999999 gives a number eleven characters wide.
    QStringList texts = {
        ConnectionStateText(stConnectError, byId, ownerOnly),
        ConnectionStateText(stConnectError, byId, group),
        ConnectionStateText(stConnectError, byId, heldBy),
        ConnectionStateText(stConnectError, byId, other),
        ConnectionStateText(stConnectError, byId, refused),
        ConnectionStateText(stSearching, byId, {}),
        ConnectionStateText(stConnectionLost, byId, {}) + dot +
            NotTakenStatusText(TNotTaken::Dropped, days),
        NotTakenStatusText(TNotTaken::NotAcknowledged, days),
        NotTakenStatusText(TNotTaken::NotSent, days),
        NotAnsweredStatusText(TDeviceCommand::TvOff) + dot + TvPowerStatusText(kTvStateAsking),
        ClosedUnwrittenText(days),
        RetryingStatusText(CommandCaption(TDeviceCommand::TvState)),
        ClockSetStatusText(-9999999999),
        ClockNotSetStatusText(-9999999999),
        ClockSetUnreadStatusText(),
    };
    // Four texts for each of the four commands, sixteen in all, so that the longest command name
    // is tried in each sentence.
    for (const TDeviceCommand command : {TDeviceCommand::SyncTime, TDeviceCommand::TvOn,
                                         TDeviceCommand::TvOff, TDeviceCommand::TvState}) {
      texts << NotAnsweredStatusText(command) << CommandNotSentStatusText(command)
            << CommandSentStatusText(command) << CommandCutOffStatusText(command);
    }
    // The element type is written out so that all the constants become std::int32_t, whatever
    // types they are declared with.
    for (const std::int32_t state : std::initializer_list<std::int32_t>{
             tvOn, tvOff, tvSwitchingOn, tvSwitchingOff, tvNoAnswer, kTvStateNotAsked}) {
      texts << TvPowerStatusText(state);
      for (const TDeviceCommand command : {TDeviceCommand::TvOn, TDeviceCommand::TvOff}) {
        // Each state is paired with both switches, including pairs where the state contradicts the
        // command. Those give the longer sentences, as they add the television's status after the
        // outcome.
        texts << NotAnsweredStatusText(command) + dot + TvSwitchOutcomeText(command, state);
      }
    }
    const QFontMetrics metrics(W->StatusPanel->font());
    // The area inside the label's frame and margins, which is what the text really has.
    const QRect room = W->StatusPanel->contentsRect();
    // Stops the test if the bar is narrower than expected, for then the window has not reached its
    // layout and the measurements below would mean little.
    ASSERT_GT(room.width(), 700);
    for (const QString& text : texts) {
      W->ShowStatus(text);
      // A text that was cut would differ from the one given, so equality means it is shown whole.
      EXPECT_EQ(W->StatusPanel->text(), text) << "cut";
      // The rectangle has the bar's width but is far taller than needed, so the text wraps as it
      // does in the bar and the result tells the height it wants.
      const QRect needed =
          metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, text);
      EXPECT_LE(needed.height(), room.height()) << text.toStdString();
      // Wrapping breaks between words only, so one long word, such as a port's path, can stick out
      // sideways although the height is fine.
      EXPECT_LE(needed.width(), room.width()) << text.toStdString();
      EXPECT_EQ(W->StatusText(), text);
      EXPECT_EQ(W->StatusPanel->toolTip(), text);
    }
    // The whole text, one step away.
    W->ShowStatus(texts[0]);
    test::TBoxCloser closer;
    // Takes the path a user takes: the action opens the box, and the closer notes its text.
    W->StatusDetailsAction->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
    EXPECT_EQ(closer.Boxes[0].Text, texts[0]);
  }
}

// A text longer than the status bar (no text the window makes is; a port's path can be) shows
// cut with an ellipsis, its whole text in the tooltip and in the details box.
TEST_F(TLanguages, AStatusTextTooLongForTheBarIsWholeOneStepAway) {
  ASSERT_NO_FATAL_FAILURE(Make(TLanguage::Russian));
  W->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  ASSERT_TRUE(test::Settled(*W));
  TOpenError gone = Failure(TOpenFailure::NotFound);
  // Two hundred letters without a space, so that wrapping alone cannot make the path fit.
  gone.Port = "/dev/serial/by-path/" + std::string(200, 'x');
  const QString text = ConnectionStateText(stConnectError, gone.Port, gone);
  W->ShowStatus(text);
  const QString shown = W->StatusPanel->text();
  const QRect room = W->StatusPanel->contentsRect();
  // Measures the shortened text, not the whole one: what is left after the cut must fit the bar,
  // ellipsis included.
  const QRect needed = W->StatusPanel->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                                  Qt::TextWordWrap, shown);
  EXPECT_LE(needed.height(), room.height()) << shown.toStdString();
  // Fatal, since the checks below speak of a cut and would say nothing about a text shown whole.
  ASSERT_NE(shown, text);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // Without its last character, the ellipsis, the shown text must be the beginning of the full
  // one: cut at the end, with nothing changed or left out in the middle.
  EXPECT_TRUE(text.startsWith(shown.chopped(1))) << shown.toStdString();
  EXPECT_EQ(W->StatusPanel->toolTip(), text);
  test::TBoxCloser closer;
  W->StatusDetailsAction->trigger();
  ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
  EXPECT_EQ(closer.Boxes[0].Text, text);
}

// Qt's own file dialog, as the settings file's entries open it, speaks the window's language
// through and through: its file list's column heads and its buttons' tips come from Qt's own
// catalogue, which the Russian window loads, beside the captions the window sets itself.
TEST_F(TLanguages, QtsFileDialogSpeaksTheWindowsLanguage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    ASSERT_TRUE(UseLanguage(language));
    QStringList heads;
    QStringList tips;
    // The dialog runs its own event loop and the call below does not return until it closes. A
    // timer still fires inside that loop, so the texts are read and the dialog closed from there.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // The dialog may not be up yet at the first ticks; the timer goes on and tries again at the
      // next one.
      if (dialog == nullptr || !dialog->isVisible()) return;
      const auto* list = dialog->findChild<QTreeView*>();
      // The null check is part of the loop's condition, so a dialog without such a list, as a
      // native one would be, leaves heads empty and fails the size check below instead of
      // crashing.
      for (int i = 0; list != nullptr && i < list->model()->columnCount(); ++i) {
        heads << list->model()->headerData(i, Qt::Horizontal).toString();
      }
      for (const QToolButton* button : dialog->findChildren<QToolButton*>()) {
        if (!button->toolTip().isEmpty()) tips << button->toolTip();
      }
      // Ends the dialog's loop as a cancel does, so the waiting call returns. Without it the test
      // would hang.
      dialog->reject();
    });
    look.start(20);
    QString start = folder.path();
    // The dialog was cancelled, so no file name may come back.
    EXPECT_TRUE(AskSettingsFile(nullptr, TSettingsFileUse::Load, start).isEmpty());
    // Four columns read once. It also proves that the timer found the dialog, as the checks in the
    // loop below would pass over an empty list without a word.
    ASSERT_EQ(heads.size(), 4);
    ASSERT_FALSE(tips.isEmpty());
    for (const QString& text : heads + tips) {
      // Works both ways: each text must hold Cyrillic in the Russian window and none in the
      // English one.
      EXPECT_EQ(HasCyrillic(text), language == TLanguage::Russian) << text.toStdString();
    }
    if (language == TLanguage::English) {
      // Having no Cyrillic would also be true of another Latin-script language, so the English
      // heads are compared word for word.
      EXPECT_EQ(heads, (QStringList{"Name", "Size", "Type", "Date Modified"}));
    }
  }
}

}  // namespace
}  // namespace qev
