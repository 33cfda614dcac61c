#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "control/control_types.h"
#include "link/open_failure.h"
#include "profile/profile_file.h"

namespace qev::cli {

// Every code the core reports, as qevctl gives it: a key for --json (stable, for scripts), and
// English for the lines people read.

// What became of one item (a day, the CEC pair) of a setting command.
enum class TItemOutcome : std::uint8_t {
  Stored,       // the device was read back holding it
  NotStored,    // sent, and the device was read back holding another value
  Unconfirmed,  // sent, and not read back (acknowledged or not): the device may hold it
  NotSent,      // never reached the device
};

// Keys for --json.
// "stored", "not-stored", "sent-unconfirmed", "not-sent".
std::string ItemOutcomeKey(TItemOutcome Outcome);
std::string PlayerKey(std::uint8_t PlayerOn);    // "on", "off", "unknown"
std::string WorkModeKey(std::uint8_t WorkMode);  // "autonomous", "command", "unknown"
// The television's state (a TTvPowerState, or kTvStateNotAsked): "on", "off",
// "switching-on", "switching-off", "no-answer", or "unknown" for no state read.
std::string TvPowerKey(std::int32_t State);

// Why a port did not open: "not_found", "no_permission", "busy", "not_a_serial_port",
// "settings_refused", "refused" (the user's own terminal or the console), "open_failed".
std::string OpenFailureKey(TOpenFailure Kind);

// English for people.
// What a line of a setting command's report begins with: "changed", "not stored",
// "sent, not confirmed", "not sent".
std::string ItemOutcomeText(TItemOutcome Outcome);
// A time of Day (a day key) that no day has, as the device holds it (Time): "mon: the device
// holds an impossible on-time 25:00:00".
std::string ImpossibleTimeText(const std::string& Day, bool On, const std::string& Time);
// The television's state, as "television: " follows it: "on", "switching on", ...
std::string TvPowerText(std::int32_t State);
// Why the port did not open, with what the user can do about it. Port is the name as the user
// gave it; Exists tells whether that name is in the file system.
std::string OpenFailureText(const TOpenError& Error, const std::string& Port, bool Exists);
// A port left alone before it was touched, after its name: "is held by another program (gpsd,
// PID 812): it has the port open", "is the system console, not a controller's port", ...
std::string PortRefusalText(const TOpenError& Error);
// One port of the search as it came to it: "trying PORT", or "skipping PORT: " and why.
std::string SearchEntryText(const TSearchEntry& Entry, const std::string& Port);
// Why a file was not read, after its name: "is a directory", "larger than 1 MiB", ... A failure
// of the system (TFileFault::System) is told by SystemReason, the platform's words for it.
std::string FileFaultText(profile::TFileFault Fault, const std::string& SystemReason,
                          std::size_t Limit);
// More than Limit bytes: "larger than 1 MiB".
std::string TooLargeText(std::size_t Limit);

}  // namespace qev::cli
