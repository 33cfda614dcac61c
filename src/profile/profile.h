#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "profile/settings.h"

namespace qev::profile {

using TJson = nlohmann::ordered_json;

inline constexpr const char* kProfileFormat = "qev-profile";
inline constexpr int kProfileVersion = 1;

// The largest profile read: a real one is under 1 KiB.
inline constexpr std::size_t kProfileSizeLimit = 1024 * 1024;

// What was wrong with a profile, for a front end that says it in words of its own.
enum class TProfileFault : std::uint8_t {
  NotJson,       // Detail: the JSON reader's reason; Line and Column (from 1) where it stopped
  TooDeep,       // Most: the deepest a profile nests
  GivenTwice,    // a key given twice in one object
  NotAnObject,   //
  UnknownKey,    //
  Missing,       //
  WrongFormat,   // Detail: the format a profile names
  WrongVersion,  // Most: the version a profile has
  NotAnInteger,  //
  OutOfRange,    // Least and Most
  NotATimeText,  // neither a text nor null
  DashForNone,   // "-", which the command line takes for none and a profile does not
  NotATimeOfDay  // Detail: the text, as ShownInput shows it
};

// Why a profile was refused: the key (a dotted path, empty for the document, shown as
// ShownInput shows it), what was wrong with it in English, as qevctl says it, and the same as
// a fault with its particulars.
struct TProfileError {
  std::string Key;
  std::string What;
  TProfileFault Fault = TProfileFault::NotJson;
  std::string Detail;
  std::int64_t Least = 0;
  std::int64_t Most = 0;
  std::size_t Line = 0;
  std::size_t Column = 0;
};

// Reads a profile strictly: the format and version, the CEC parameters and all seven days
// must be there, with nothing else and with values of their type and range.
std::variant<TSettings, TProfileError> ReadProfile(std::string_view Text);

TJson ProfileJson(const TSettings& Settings);
// A value of Settings (read from a device) that a profile cannot hold: the day (0 Sunday .. 6
// Saturday) or kCecMisfit for the CEC parameters, and a text such as
// "cec.logical_address: 0 (a profile holds 1 to 15)".
inline constexpr int kCecMisfit = -1;
struct TMisfit {
  int Setting = kCecMisfit;
  std::string Text;
};
// Every such value, in the order a profile holds them; empty when ReadProfile would take
// ProfileJson(Settings).
std::vector<TMisfit> ProfileMisfits(const TSettings& Settings);
TJson DayJson(const TDayTimes& Times);
TJson CecJson(int LogicalAddress, int HdmiInput);

}  // namespace qev::profile
