#pragma once

#include <cstdint>
#include <string>

#include "link/open_failure.h"

namespace qev::cli {

// Every code the core reports, as qevctl gives it: a key for --json (stable, for scripts), and
// English for the lines people read.

// Keys for --json.
std::string PlayerKey(std::uint8_t PlayerOn);    // "on", "off", "unknown"
std::string WorkModeKey(std::uint8_t WorkMode);  // "autonomous", "command", "unknown"
// The television's state (a TTvPowerState, or kTvStateNotAsked): "on", "off",
// "switching-on", "switching-off", "no-answer", or "unknown" for no state read.
std::string TvPowerKey(std::int32_t State);

// English for people.
// The television's state, as "television: " follows it: "on", "switching on", ...
std::string TvPowerText(std::int32_t State);
// Why the port did not open, with what the user can do about it. Port is the name as the user
// gave it; Exists tells whether that name is in the file system.
std::string OpenFailureText(const TOpenError& Error, const std::string& Port, bool Exists);

}  // namespace qev::cli
