#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/settings.h"

namespace qev::cli {

using TJson = nlohmann::ordered_json;

inline constexpr const char* kProfileFormat = "qev-profile";
inline constexpr int kProfileVersion = 1;

// Why a profile was refused: the key (a dotted path, empty for the document) and what was
// wrong with it.
struct TProfileError {
  std::string Key;
  std::string What;
};

// Reads a profile strictly: the format and version, the CEC parameters and all seven days
// must be there, with nothing else and with values of their type and range.
std::variant<TSettings, TProfileError> ReadProfile(std::string_view Text);

TJson ProfileJson(const TSettings& Settings);
// The values of Settings (read from a device) that a profile cannot hold, one text each, such
// as "cec.logical_address: 0 (a profile holds 1 to 15)"; empty when ReadProfile would take
// ProfileJson(Settings).
std::vector<std::string> ProfileMisfits(const TSettings& Settings);
TJson DayJson(const TDayTimes& Times);
TJson CecJson(int LogicalAddress, int HdmiInput);

}  // namespace qev::cli
