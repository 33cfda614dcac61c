<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>qev::TSettingsFile</name>
    <message>
        <source>нет доступа</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>файл больше %1 МиБ</source>
        <translation>the file is larger than %1 MiB</translation>
    </message>
    <message>
        <source>Сохранить настройки в файл</source>
        <translation>Save settings to file</translation>
    </message>
    <message>
        <source>Загрузить настройки из файла</source>
        <translation>Load settings from file</translation>
    </message>
    <message>
        <source>Настройки (*.json)</source>
        <translation>Settings (*.json)</translation>
    </message>
    <message>
        <source>Все файлы (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Папка:</source>
        <translation>Look in:</translation>
    </message>
    <message>
        <source>Имя файла:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>Тип файла:</source>
        <translation>File type:</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>нет такого файла</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>это папка</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>это не JSON: %1</source>
        <translation>it is not JSON: %1</translation>
    </message>
    <message>
        <source>это не JSON (строка %1, столбец %2): %3</source>
        <translation>it is not JSON (line %1, column %2): %3</translation>
    </message>
    <message>
        <source>вложено глубже, чем бывает в профиле (не более %1 уровней)</source>
        <translation>nested deeper than a profile goes (%1 levels at most)</translation>
    </message>
    <message>
        <source>указан дважды</source>
        <translation>given twice</translation>
    </message>
    <message>
        <source>должен быть объектом</source>
        <translation>must be an object</translation>
    </message>
    <message>
        <source>неизвестный ключ</source>
        <translation>unknown key</translation>
    </message>
    <message>
        <source>отсутствует</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>должен быть &quot;%1&quot;</source>
        <translation>must be &quot;%1&quot;</translation>
    </message>
    <message>
        <source>должна быть %1</source>
        <translation>must be %1</translation>
    </message>
    <message>
        <source>должно быть целое число</source>
        <translation>must be an integer</translation>
    </message>
    <message>
        <source>должно быть от %1 до %2</source>
        <translation>must be from %1 to %2</translation>
    </message>
    <message>
        <source>должно быть время &quot;Ч:ММ[:СС]&quot; (часы 0..23, минуты и секунды 0..59) или null</source>
        <translation>must be a time &quot;H:MM[:SS]&quot; (hours 0..23, minutes and seconds 0..59) or null</translation>
    </message>
    <message>
        <source>&quot;-&quot; не время: отсутствие времени профиль пишет как null</source>
        <translation>&quot;-&quot; is not a time: a profile writes null for none</translation>
    </message>
    <message>
        <source>&quot;%1&quot; не время суток</source>
        <translation>&quot;%1&quot; is not a time of day</translation>
    </message>
    <message>
        <source>Настройки сохранены в файл %1</source>
        <translation>Settings saved to %1</translation>
    </message>
    <message>
        <source>устройство не подтвердило значение: %1</source>
        <translation>the device has not confirmed the value of %1</translation>
    </message>
    <message>
        <source>значение, которого не может быть в профиле: %1</source>
        <translation>a value a profile cannot hold: %1</translation>
    </message>
    <message>
        <source>Настройки не сохранены: %1</source>
        <translation>Settings not saved: %1</translation>
    </message>
    <message>
        <source>Файл %1 не записан: %2</source>
        <translation>%1 was not written: %2</translation>
    </message>
    <message>
        <source>Настройки из файла %1 не загружены: %2</source>
        <translation>Settings not loaded from %1: %2</translation>
    </message>
    <message>
        <source>Нет подключения к устройству: настройки не сохранены</source>
        <translation>Not connected to the device: the settings were not saved</translation>
    </message>
    <message>
        <source>Нет подключения к устройству: настройки из файла не загружены</source>
        <translation>Not connected to the device: the settings were not loaded</translation>
    </message>
    <message>
        <source>Устройство уже хранит настройки из файла %1</source>
        <translation>The device already holds the settings of %1</translation>
    </message>
    <message>
        <source>Настройки из файла %1 записываются в устройство: %2</source>
        <translation>Writing the settings of %1 to the device: %2</translation>
    </message>
    <message>
        <source>Настройки из файла %1 записаны в устройство</source>
        <translation>The device holds the settings of %1</translation>
    </message>
    <message>
        <source>Настройки из файла %1 записаны не все. %2</source>
        <translation>The settings of %1 were not all written. %2</translation>
    </message>
</context>
<context>
    <name>qev::TWindowTexts</name>
    <message>
        <source>Конфигурация контроллера QEV CEC RTC</source>
        <translation>QEV CEC RTC controller configuration</translation>
    </message>
    <message>
        <source>Версия A0.1</source>
        <translation>Version A0.1</translation>
    </message>
    <message>
        <source>Установлено соединение с устройством</source>
        <translation>Connected to the device</translation>
    </message>
    <message>
        <source>Нет подключения к устройству</source>
        <translation>Not connected to a device</translation>
    </message>
    <message>
        <source>Установка соединения с устройством</source>
        <translation>Connecting to the device</translation>
    </message>
    <message>
        <source>Произошла ошибка при подключении к устройству</source>
        <translation>Could not connect to the device</translation>
    </message>
    <message>
        <source>Устройство не найдено</source>
        <translation>No device found</translation>
    </message>
    <message>
        <source>Автоматический поиск устройства (%1)</source>
        <translation>Searching for the device (%1)</translation>
    </message>
    <message>
        <source>Связь с устройством потеряна</source>
        <translation>Connection to the device lost</translation>
    </message>
    <message>
        <source>порт %1 не найден</source>
        <translation>port %1 not found</translation>
    </message>
    <message>
        <source>нет доступа к %1</source>
        <translation>no access to %1</translation>
    </message>
    <message>
        <source>нет доступа к %1 (группа %2)</source>
        <translation>no access to %1 (group %2)</translation>
    </message>
    <message>
        <source>порт занят другой программой</source>
        <translation>the port is in use by another program</translation>
    </message>
    <message>
        <source>порт занят программой %1</source>
        <translation>the port is in use by %1</translation>
    </message>
    <message>
        <source>порт занят программой %1 (PID %2)</source>
        <translation>the port is in use by %1 (PID %2)</translation>
    </message>
    <message>
        <source>порт занят программой %1: она принимает контроллер за модем; правило udev от «sudo qevctl udev-rule --install» велит ей не трогать его</source>
        <translation>the port is in use by %1, which takes the controller for a modem; &apos;sudo qevctl udev-rule --install&apos; gives it a rule to leave the device alone</translation>
    </message>
    <message>
        <source>%1 не является последовательным портом</source>
        <translation>%1 is not a serial port</translation>
    </message>
    <message>
        <source>порт %1 не принял настройки %2 бод, 8N1</source>
        <translation>port %1 refused the settings %2 baud, 8N1</translation>
    </message>
    <message>
        <source>не удалось открыть %1 (код ошибки %2)</source>
        <translation>could not open %1 (error code %2)</translation>
    </message>
    <message>
        <source>Неизвестно</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Включен</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Выключен</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>В процессе включения</source>
        <translation>Switching on</translation>
    </message>
    <message>
        <source>В процессе выключения</source>
        <translation>Switching off</translation>
    </message>
    <message>
        <source>Неизвестно (нет ответа)</source>
        <translation>Unknown (no answer)</translation>
    </message>
    <message>
        <source>Состояние телевизора: </source>
        <translation>Television status: </translation>
    </message>
    <message>
        <source>выключен</source>
        <translation>off</translation>
    </message>
    <message>
        <source>включен</source>
        <translation>on</translation>
    </message>
    <message>
        <source>автономный</source>
        <translation>autonomous</translation>
    </message>
    <message>
        <source>командный</source>
        <translation>command</translation>
    </message>
    <message>
        <source>Вс</source>
        <translation>Su</translation>
    </message>
    <message>
        <source>Пн</source>
        <translation>Mo</translation>
    </message>
    <message>
        <source>Вт</source>
        <translation>Tu</translation>
    </message>
    <message>
        <source>Ср</source>
        <translation>We</translation>
    </message>
    <message>
        <source>Чт</source>
        <translation>Th</translation>
    </message>
    <message>
        <source>Пт</source>
        <translation>Fr</translation>
    </message>
    <message>
        <source>Сб</source>
        <translation>Sa</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid time</source>
        <translation>&apos;%1&apos; is not a valid time</translation>
    </message>
    <message>
        <source>Устройство не подтвердило запись: %1</source>
        <translation>The device did not confirm the write: %1</translation>
    </message>
    <message>
        <source>Связь прервалась, запись не подтверждена: %1</source>
        <translation>The connection ended before the write was confirmed: %1</translation>
    </message>
    <message>
        <source>Устройство приняло, но не сохранило запись: %1</source>
        <translation>The device acknowledged but did not store: %1</translation>
    </message>
    <message>
        <source>Изменение не отправлено устройству: %1</source>
        <translation>Not sent to the device: %1</translation>
    </message>
    <message>
        <source>установка часов</source>
        <translation>setting the clock</translation>
    </message>
    <message>
        <source>включение телевизора</source>
        <translation>switching the television on</translation>
    </message>
    <message>
        <source>выключение телевизора</source>
        <translation>switching the television off</translation>
    </message>
    <message>
        <source>запрос состояния телевизора</source>
        <translation>the television state request</translation>
    </message>
    <message>
        <source>Команда не отправлена устройству: %1</source>
        <translation>Not sent to the device: %1</translation>
    </message>
    <message>
        <source>Связь прервалась, команда не подтверждена: %1</source>
        <translation>The connection ended before the device confirmed: %1</translation>
    </message>
    <message>
        <source>Устройство не отвечает, отправляется снова: %1</source>
        <translation>The device does not answer; sending again: %1</translation>
    </message>
    <message>
        <source>параметры CEC</source>
        <translation>CEC settings</translation>
    </message>
    <message>
        <source>Устройство не подтвердило установку часов</source>
        <translation>The device did not confirm setting the clock</translation>
    </message>
    <message>
        <source>Устройство не подтвердило включение телевизора</source>
        <translation>The device did not confirm switching the television on</translation>
    </message>
    <message>
        <source>Устройство не подтвердило выключение телевизора</source>
        <translation>The device did not confirm switching the television off</translation>
    </message>
    <message>
        <source>Устройство не ответило на запрос состояния телевизора</source>
        <translation>The device did not answer the television status request</translation>
    </message>
    <message>
        <source>Значение не подтверждено устройством</source>
        <translation>Value not confirmed by the device</translation>
    </message>
    <message>
        <source>Устройство не приняло изменение; показано значение устройства</source>
        <translation>The device did not take the change; the device&apos;s value is shown</translation>
    </message>
    <message>
        <source>%1 — недопустимое значение в устройстве</source>
        <translation>%1 — an impossible value in the device</translation>
    </message>
    <message>
        <source>Устройство хранит время, которого не бывает; введите другое время, чтобы исправить</source>
        <translation>The device holds a time no day has; enter another time to mend it</translation>
    </message>
    <message>
        <source>Устройство хранит значение вне списка</source>
        <translation>The device holds a value outside the list</translation>
    </message>
    <message>
        <source>нет доступа к %1: устройство открывает только его владелец (%2); доступ пользователям даёт правило udev с %3 или %4</source>
        <translation>no access to %1: only its owner (%2) may open the device; a udev rule with %3 or %4 gives users access</translation>
    </message>
    <message>
        <source>%1 — терминал, в котором работает программа, а не порт</source>
        <translation>%1 is the terminal the program runs in, not a port</translation>
    </message>
    <message>
        <source>%1 — терминал стандартного ввода или вывода программы, а не порт</source>
        <translation>%1 is the terminal of the program&apos;s standard input or output, not a port</translation>
    </message>
    <message>
        <source>%1 — системная консоль, а не порт</source>
        <translation>%1 is the system console, not a port</translation>
    </message>
    <message>
        <source>нет ответа</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>ответ на проверку связи, но не на запрос имени</source>
        <translation>answered the ping, not the name request</translation>
    </message>
    <message>
        <source>Не ответили порты: %1</source>
        <translation>Ports that did not answer: %1</translation>
    </message>
    <message>
        <source>Не проверены порты: %1</source>
        <translation>Ports left alone: %1</translation>
    </message>
    <message>
        <source>Запись в устройство не закончена: %1. Закрыть окно?</source>
        <translation>Writing to the device is not finished: %1. Close the window?</translation>
    </message>
    <message>
        <source>Окно закрыто, запись в устройство не закончена: %1</source>
        <translation>The window was closed before writing to the device finished: %1</translation>
    </message>
    <message>
        <source>запрашивается</source>
        <translation>being asked</translation>
    </message>
    <message>
        <source>Команда отправлена устройству: %1</source>
        <translation>Sent to the device: %1</translation>
    </message>
    <message>
        <source>Телевизор включён</source>
        <translation>The television is on</translation>
    </message>
    <message>
        <source>Телевизор выключен</source>
        <translation>The television is off</translation>
    </message>
    <message>
        <source>Телевизор не включился</source>
        <translation>The television did not switch on</translation>
    </message>
    <message>
        <source>Телевизор не выключился</source>
        <translation>The television did not switch off</translation>
    </message>
    <message>
        <source>Включение телевизора не подтверждено</source>
        <translation>Switching the television on is not confirmed</translation>
    </message>
    <message>
        <source>Выключение телевизора не подтверждено</source>
        <translation>Switching the television off is not confirmed</translation>
    </message>
    <message>
        <source>%1 с</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>расхождение с часами ПК: %1</source>
        <translation>off the PC&apos;s clock by %1</translation>
    </message>
    <message>
        <source>Время устройства %1, %2</source>
        <translation>Device time %1, %2</translation>
    </message>
    <message>
        <source>Часы устройства установлены: расхождение %1</source>
        <translation>Device clock set: off by %1</translation>
    </message>
    <message>
        <source>Часы устройства не установлены: расхождение %1</source>
        <translation>Device clock not set: off by %1</translation>
    </message>
    <message>
        <source>Часы устройства установлены; время устройства не прочитано</source>
        <translation>Device clock set; its time was not read back</translation>
    </message>
</context>
<context>
    <name>qev::TfMain</name>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Подключено устройство</source>
        <translation>Connected device</translation>
    </message>
    <message>
        <source>нет подключения</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>Время устройства</source>
        <translation>Device time</translation>
    </message>
    <message>
        <source>Состояние плеера</source>
        <translation>Player</translation>
    </message>
    <message>
        <source>неизвестно</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>Режим работы</source>
        <translation>Work mode</translation>
    </message>
    <message>
        <source>Логический адрес CEC</source>
        <translation>CEC logical address</translation>
    </message>
    <message>
        <source>Вход телевизора</source>
        <translation>Television input</translation>
    </message>
    <message>
        <source>Ежедневно</source>
        <translation>Daily</translation>
    </message>
    <message>
        <source>Не вкл.</source>
        <translation>No on</translation>
    </message>
    <message>
        <source>Не выкл.</source>
        <translation>No off</translation>
    </message>
    <message>
        <source>Функциональный контроль</source>
        <translation>TV control</translation>
    </message>
    <message>
        <source>&amp;Управление</source>
        <translation>&amp;Control</translation>
    </message>
    <message>
        <source>&amp;Выход</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Справка</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;О программе...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>Ежедневно, время включения</source>
        <translation>Every day, power-on time</translation>
    </message>
    <message>
        <source>Ежедневно, время выключения</source>
        <translation>Every day, power-off time</translation>
    </message>
    <message>
        <source>Пн, время включения</source>
        <translation>Monday, power-on time</translation>
    </message>
    <message>
        <source>Пн, время выключения</source>
        <translation>Monday, power-off time</translation>
    </message>
    <message>
        <source>Вт, время включения</source>
        <translation>Tuesday, power-on time</translation>
    </message>
    <message>
        <source>Вт, время выключения</source>
        <translation>Tuesday, power-off time</translation>
    </message>
    <message>
        <source>Ср, время включения</source>
        <translation>Wednesday, power-on time</translation>
    </message>
    <message>
        <source>Ср, время выключения</source>
        <translation>Wednesday, power-off time</translation>
    </message>
    <message>
        <source>Чт, время включения</source>
        <translation>Thursday, power-on time</translation>
    </message>
    <message>
        <source>Чт, время выключения</source>
        <translation>Thursday, power-off time</translation>
    </message>
    <message>
        <source>Пт, время включения</source>
        <translation>Friday, power-on time</translation>
    </message>
    <message>
        <source>Пт, время выключения</source>
        <translation>Friday, power-off time</translation>
    </message>
    <message>
        <source>Сб, время включения</source>
        <translation>Saturday, power-on time</translation>
    </message>
    <message>
        <source>Сб, время выключения</source>
        <translation>Saturday, power-off time</translation>
    </message>
    <message>
        <source>Вс, время включения</source>
        <translation>Sunday, power-on time</translation>
    </message>
    <message>
        <source>Вс, время выключения</source>
        <translation>Sunday, power-off time</translation>
    </message>
    <message>
        <source>&amp;Порт подключения устройства</source>
        <translation>&amp;Device port</translation>
    </message>
    <message>
        <source>По&amp;дключиться</source>
        <translation>C&amp;onnect</translation>
    </message>
    <message>
        <source>&amp;Автопоиск</source>
        <translation>&amp;Search</translation>
    </message>
    <message>
        <source>Син&amp;хронизировать</source>
        <translation>S&amp;ynchronise</translation>
    </message>
    <message>
        <source>&amp;Логический адрес CEC</source>
        <translation>CEC logical &amp;address</translation>
    </message>
    <message>
        <source>Вход &amp;телевизора</source>
        <translation>&amp;Television input</translation>
    </message>
    <message>
        <source>Время &amp;включения</source>
        <translation>Po&amp;wer-on time</translation>
    </message>
    <message>
        <source>Время в&amp;ыключения</source>
        <translation>Power-off t&amp;ime</translation>
    </message>
    <message>
        <source>Вклю&amp;чить телевизор</source>
        <translation>Switch TV o&amp;n</translation>
    </message>
    <message>
        <source>Вы&amp;ключить телевизор</source>
        <translation>Switch TV o&amp;ff</translation>
    </message>
    <message>
        <source>Получ&amp;ить статус</source>
        <translation>&amp;Get status</translation>
    </message>
    <message>
        <source>&amp;Подробнее о состоянии...</source>
        <translation>Status &amp;details...</translation>
    </message>
    <message>
        <source>&amp;Сохранить настройки в файл…</source>
        <translation>&amp;Save settings to file…</translation>
    </message>
    <message>
        <source>&amp;Загрузить настройки из файла…</source>
        <translation>&amp;Load settings from file…</translation>
    </message>
    <message>
        <source>&amp;Да</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>&amp;Нет</source>
        <translation>&amp;No</translation>
    </message>
</context>
</TS>
