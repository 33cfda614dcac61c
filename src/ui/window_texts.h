#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

#include "control/qev_control.h"
#include "link/open_failure.h"
#include "protocol/qcr_packets.h"
#include "texts/shown_text.h"

namespace qev {

// The window's texts of what the controller and the device report, in the application's
// language. Each is chosen by the state, never by the controller's text; in Russian each is
// the controller's or the core's own text.

// The status bar's text of a connection state; Port is the port being searched, Error why
// the last port did not open.
QString ConnectionStateText(TConnectionState State, const std::string& Port,
                            const TOpenError& Error);
// Why a port did not open, to follow the connection error's text; empty for None.
QString OpenFailureReason(const TOpenError& Error);
// "Состояние телевизора: " and the television's state (a TTvPowerState or kTvStateNotAsked).
QString TvPowerStatusText(std::int32_t State);
QString PlayerText(const TGetDeviceStatusResponsePacketData& Status);
QString WorkModeText(const TGetDeviceStatusResponsePacketData& Status);
// The two-letter name of a day (0 = Sunday), and the device clock with it.
QString DayName(int Day);
QString ClockText(const TGetCurrentTimeResponsePacketData& Time);
// The status bar's text naming the settings (DayName()s or CecSettingCaption()) that the
// device did not take, in the order given, and the name of the CEC parameters in it.
QString NotTakenStatusText(TNotTaken Why, const QStringList& Settings);
QString CecSettingCaption();
// The status bar's text for a command the device did not acknowledge.
QString NotAnsweredStatusText(TDeviceCommand Command);
// A command as the status bar names it ("установка часов"), and the texts for a command that
// never reached the device, and for one sent when the connection ended before its answer.
QString CommandCaption(TDeviceCommand Command);
QString CommandNotSentStatusText(TDeviceCommand Command);
QString CommandCutOffStatusText(TDeviceCommand Command);
// The status bar's text while the device leaves What (a setting or a command caption)
// unanswered and it is sent again.
QString RetryingStatusText(const QString& What);
// The tooltips of a field whose device value is unknown, and of one showing the device's value
// again after the device did not take the user's edit.
QString UnconfirmedTip();
QString RefusedTip();
// The window's and the application's title, the About box's text (lines broken by line feeds),
// and an error box's message.
QString TitleText();
QString AboutBoxText();
QString ErrorMessageText(const QString& Message);

}  // namespace qev
