#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "control/control_types.h"
#include "link/open_failure.h"
#include "protocol/packets.h"

namespace qev {

// Every word the window shows of what the controller and the device report, in the
// application's language: the core reports codes and records, and these put them in words
// through Qt Linguist (Russian is the source text).

// Why the device does not hold what the user set: it did not acknowledge the write, the
// connection ended before it did, the edit was never sent (made while the connection ended,
// or for the device that was there before), or the device acknowledged it and was read back
// holding another value.
enum class TNotTaken { NotAcknowledged, Dropped, NotSent, NotStored };
inline constexpr TNotTaken kNotTakenReasons[] = {TNotTaken::NotStored, TNotTaken::NotAcknowledged,
                                                 TNotTaken::Dropped, TNotTaken::NotSent};

// A command the device may leave unacknowledged: the clock's setting, the television's
// switching, or the television-state request.
enum class TDeviceCommand { SyncTime, TvOn, TvOff, TvState };

// The status bar's text of a connection state; Port is the port being searched, Error why
// the last port did not open.
QString ConnectionStateText(TConnectionState State, const std::string& Port,
                            const TOpenError& Error);
// Why a port did not open, to follow the connection error's text; empty for None.
QString OpenFailureReason(const TOpenError& Error);
// The ports a search asked that did not answer and those it left alone, each with why, to
// follow "Устройство не найдено"; empty when there are none (the legacy ports it never opens
// are not named).
QString SearchLeftAloneText(const std::vector<TSearchEntry>& Log);
// "Состояние телевизора: " and the television's state (a TTvPowerState or kTvStateNotAsked),
// or kTvStateAsking while its state is being asked.
inline constexpr std::int32_t kTvStateAsking = -2;
QString TvPowerStatusText(std::int32_t State);
QString PlayerText(const TDeviceStatus& Status);
QString WorkModeText(const TDeviceStatus& Status);
// The two-letter name of a day (0 = Sunday), and the device clock with it.
QString DayName(int Day);
QString ClockText(const TDeviceTime& Time);
// The status bar's text naming the settings (DayName()s or CecSettingCaption()) that the
// device did not take, in the order given, and the name of the CEC parameters in it.
QString NotTakenStatusText(TNotTaken Why, const QStringList& Settings);
QString CecSettingCaption();
// The question asked before the window closes while edits of Settings (DayName()s or
// CecSettingCaption()) are being written or wait to be, and the text naming those that had not
// reached the device when it closed all the same.
QString CloseUnfinishedQuestion(const QStringList& Settings);
QString ClosedUnwrittenText(const QStringList& Settings);
// The outcome of Включить or Выключить телевизор (Switch) once the television's state after it
// is in: the television on or off as asked, or that it did not switch, or that its switch is not
// confirmed, with the state it reports.
QString TvSwitchOutcomeText(TDeviceCommand Switch, std::int32_t State);
// The device clock's drift from the PC's in whole seconds, truncated toward zero, signed
// ("+2 с", "0 с", "-3 с"); the clock row's caption of it, and what a screen reader hears of the
// clock (Clock as ClockText shows it).
QString DriftText(std::int64_t Seconds);
QString DriftCaption(std::int64_t Seconds);
QString ClockDescription(const QString& Clock, std::int64_t Seconds);
// The outcome of Синхронизировать with the drift the clock read back shows: set, or not set; and
// set with no clock read back on the connection.
QString ClockSetStatusText(std::int64_t DriftSeconds);
QString ClockNotSetStatusText(std::int64_t DriftSeconds);
QString ClockSetUnreadStatusText();
// The status bar's text for a command the device did not acknowledge.
QString NotAnsweredStatusText(TDeviceCommand Command);
// A command as the status bar names it ("установка часов"), and the texts for a command that
// never reached the device, for one sent and not yet answered, and for one sent when the
// connection ended before its answer.
QString CommandCaption(TDeviceCommand Command);
QString CommandNotSentStatusText(TDeviceCommand Command);
QString CommandSentStatusText(TDeviceCommand Command);
QString CommandCutOffStatusText(TDeviceCommand Command);
// The status bar's text while the device leaves What (a setting or a command caption)
// unanswered and it is sent again.
QString RetryingStatusText(const QString& What);
// The tooltips of a field whose device value is unknown, and of one showing the device's value
// again after the device did not take the user's edit.
QString UnconfirmedTip();
QString RefusedTip();
// The tooltip of a CEC field showing a value the device holds that its list does not offer.
QString OutsideListTip();
// A time no day has (Time, as the device holds it) in its field: "25:00:00 — недопустимое
// значение в устройстве", and that field's tooltip.
QString ImpossibleValueText(const std::string& Time);
QString ImpossibleValueTip();
// The window's and the application's title, the About box's text (lines broken by line feeds),
// and the error box's message for a text that is not a time of day (as PrintableText shows it).
QString TitleText();
QString AboutBoxText();
QString NotATimeText(const std::string& Text);

}  // namespace qev
