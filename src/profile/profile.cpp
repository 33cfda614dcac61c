#include "profile/profile.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "profile/shown_input.h"

namespace qev::profile {

namespace {

// The document as read. Its objects are ordered maps, so that the read costs time in proportion
// to the number of keys (an insertion-ordered object looks each new key up one by one).
using TReadJson = nlohmann::json;

// The deepest a profile nests: the document, the schedule, a day.
constexpr std::size_t kMostDepth = 3;

// Thrown inside the reader only, and turned into its result at the top.
struct TRefusal {
  TProfileError Error;
};

[[noreturn]] void Refuse(const std::string& Key, TProfileFault Fault, const std::string& What,
                         const std::string& Detail = {}, std::int64_t Least = 0,
                         std::int64_t Most = 0) {
  TProfileError error;
  error.Key = Key;
  error.What = What;
  error.Fault = Fault;
  error.Detail = Detail;
  error.Least = Least;
  error.Most = Most;
  throw TRefusal{error};
}

std::string Join(const std::string& Parent, const std::string& Key) {
  return Parent.empty() ? Key : Parent + "." + Key;
}

// The object at Key with exactly the keys Expected.
const TReadJson& Object(const TReadJson& Value, const std::string& Key,
                        const std::set<std::string>& Expected) {
  if (!Value.is_object()) Refuse(Key, TProfileFault::NotAnObject, "must be an object");
  for (const auto& item : Value.items()) {
    if (Expected.count(item.key()) == 0) {
      Refuse(Join(Key, ShownInput(item.key())), TProfileFault::UnknownKey, "unknown key");
    }
  }
  for (const std::string& name : Expected) {
    if (!Value.contains(name)) Refuse(Join(Key, name), TProfileFault::Missing, "missing");
  }
  return Value;
}

int Integer(const TReadJson& Value, const std::string& Key, int Least, int Most) {
  if (!Value.is_number_integer()) Refuse(Key, TProfileFault::NotAnInteger, "must be an integer");
  const auto number = Value.get<std::int64_t>();
  if (number < Least || number > Most) {
    Refuse(Key, TProfileFault::OutOfRange,
           "must be from " + std::to_string(Least) + " to " + std::to_string(Most), {}, Least,
           Most);
  }
  return static_cast<int>(number);
}

constexpr const char* kTimeForms =
    "\"H:MM[:SS]\" (hours 0..23, minutes and seconds 0..59), or null for none";

TSwitchTime Time(const TReadJson& Value, const std::string& Key) {
  if (Value.is_null()) return {};
  if (!Value.is_string()) {
    Refuse(Key, TProfileFault::NotATimeText, std::string("must be a time text ") + kTimeForms);
  }
  const auto text = Value.get<std::string>();
  if (text == "-") {
    Refuse(Key, TProfileFault::DashForNone, "'-' is not a time: a profile writes null for none");
  }
  const std::optional<TSwitchTime> time = ReadTimeOfDay(text);
  if (!time) {
    Refuse(Key, TProfileFault::NotATimeOfDay,
           "'" + ShownInput(text) + "' is not a time of day; a time is " + kTimeForms,
           ShownInput(text));
  }
  return *time;
}

TSettings Read(const TReadJson& Document) {
  const std::set<std::string> days(kDayKeys.begin(), kDayKeys.end());
  Object(Document, "", {"format", "version", "cec", "schedule"});
  if (!Document["format"].is_string() || Document["format"].get<std::string>() != kProfileFormat) {
    Refuse("format", TProfileFault::WrongFormat, std::string("must be \"") + kProfileFormat + "\"",
           kProfileFormat);
  }
  if (!Document["version"].is_number_integer() ||
      Document["version"].get<std::int64_t>() != kProfileVersion) {
    Refuse("version", TProfileFault::WrongVersion, "must be " + std::to_string(kProfileVersion), {},
           kProfileVersion, kProfileVersion);
  }
  TSettings settings;
  const TReadJson& cec = Object(Document["cec"], "cec", {"logical_address", "hdmi_input"});
  settings.LogicalAddress =
      Integer(cec["logical_address"], "cec.logical_address", 1, kMaxLogicalAddress);
  settings.HdmiInput = Integer(cec["hdmi_input"], "cec.hdmi_input", 1, kMaxHdmiInput);
  const TReadJson& schedule = Object(Document["schedule"], "schedule", days);
  for (int day = 0; day < 7; ++day) {
    const std::string key = std::string("schedule.") + kDayKeys[static_cast<std::size_t>(day)];
    const TReadJson& times =
        Object(schedule[kDayKeys[static_cast<std::size_t>(day)]], key, {"on", "off"});
    settings.Days[static_cast<std::size_t>(day)] = {Time(times["on"], key + ".on"),
                                                    Time(times["off"], key + ".off")};
  }
  return settings;
}

// The error of a text the JSON reader refused, with the line and column (both from 1, the
// column in bytes) of the byte at Offset.
TProfileError NotJson(std::string_view Text, std::size_t Offset, const std::string& Reason) {
  Offset = std::min(Offset, Text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < Offset; ++i) {
    if (Text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  TProfileError error;
  error.Fault = TProfileFault::NotJson;
  error.Line = line;
  error.Column = Offset - lineStart + 1;
  error.Detail = ShownInput(Reason);
  error.What = "is not JSON (line " + std::to_string(error.Line) + ", column " +
               std::to_string(error.Column) + "): " + error.Detail;
  return error;
}

// What the JSON reader said, without its own numbering and place, which Place gives instead.
std::string ParseReason(const std::string& What) {
  const std::size_t colon = What.find(": ");
  return colon == std::string::npos ? What : What.substr(colon + 2);
}

// Watches the reader's events: a key given twice is refused, since JSON readers disagree about
// which of the two counts, and so is a value nested deeper than a profile goes, before the
// reader holds more of it. It keeps, for each open object or array, the key it stands at and the
// keys met in it so far: memory in proportion to the keys read, never a path per level.
class TShapeWatch {
 public:
  bool operator()(TReadJson::parse_event_t Event, const TReadJson& Parsed) {
    switch (Event) {
      case TReadJson::parse_event_t::object_start:
      case TReadJson::parse_event_t::array_start: {
        const std::string key = !FOpen.empty() && FOpen.back().IsObject ? FLastKey : std::string();
        if (FOpen.size() >= kMostDepth) {
          Refuse(Path(key), TProfileFault::TooDeep,
                 "nested deeper than a profile goes (objects " + std::to_string(kMostDepth) +
                     " deep at most)",
                 {}, 0, static_cast<std::int64_t>(kMostDepth));
        }
        FOpen.push_back({key, Event == TReadJson::parse_event_t::object_start, {}});
        break;
      }
      case TReadJson::parse_event_t::object_end:
      case TReadJson::parse_event_t::array_end:
        if (!FOpen.empty()) FOpen.pop_back();
        break;
      case TReadJson::parse_event_t::key:
        FLastKey = Parsed.get<std::string>();
        if (!FOpen.empty() && !FOpen.back().Keys.insert(FLastKey).second && !FDuplicate) {
          FDuplicate = Path(FLastKey);
        }
        break;
      default:
        break;
    }
    return true;
  }

  const std::optional<std::string>& Duplicate() const { return FDuplicate; }

 private:
  // The dotted path of Key inside the open objects, as messages show it.
  std::string Path(const std::string& Key) const {
    std::string path;
    for (const TOpen& open : FOpen) {
      if (!open.Key.empty()) path = Join(path, ShownInput(open.Key));
    }
    return Key.empty() ? path : Join(path, ShownInput(Key));
  }

  struct TOpen {
    std::string Key;  // where it stands in its parent object; empty in an array or at the top
    bool IsObject = false;
    std::set<std::string> Keys;
  };
  std::vector<TOpen> FOpen;
  std::string FLastKey;
  std::optional<std::string> FDuplicate;
};

}  // namespace

std::variant<TSettings, TProfileError> ReadProfile(std::string_view Text) {
  auto watch = std::make_shared<TShapeWatch>();
  TReadJson document;
  try {
    document = TReadJson::parse(
        Text.begin(), Text.end(),
        [watch](int, TReadJson::parse_event_t Event, TReadJson& Parsed) {
          return (*watch)(Event, Parsed);
        },
        true);
  } catch (const TRefusal& refusal) {
    return refusal.Error;
  } catch (const TReadJson::parse_error& error) {
    return NotJson(Text, error.byte == 0 ? 0 : error.byte - 1, ParseReason(error.what()));
  } catch (const TReadJson::exception& error) {
    TProfileError refusal;
    refusal.Detail = ShownInput(ParseReason(error.what()));
    refusal.What = "is not JSON: " + refusal.Detail;
    return refusal;
  }
  if (watch->Duplicate()) {
    TProfileError refusal;
    refusal.Key = *watch->Duplicate();
    refusal.What = "given twice";
    refusal.Fault = TProfileFault::GivenTwice;
    return refusal;
  }
  try {
    return Read(document);
  } catch (const TRefusal& refusal) {
    return refusal.Error;
  }
}

TJson DayJson(const TDayTimes& Times) {
  const auto time = [](const TSwitchTime& t) {
    return t.Enabled ? TJson(TimeText(t)) : TJson(nullptr);
  };
  return TJson{{"on", time(Times.On)}, {"off", time(Times.Off)}};
}

TJson CecJson(int LogicalAddress, int HdmiInput) {
  return TJson{{"logical_address", LogicalAddress}, {"hdmi_input", HdmiInput}};
}

std::vector<TMisfit> ProfileMisfits(const TSettings& Settings) {
  std::vector<TMisfit> misfits;
  const auto range = [&](const char* Key, int Value, int Most) {
    if (Value < 1 || Value > Most) {
      misfits.push_back({kCecMisfit, std::string(Key) + ": " + std::to_string(Value) +
                                         " (a profile holds 1 to " + std::to_string(Most) + ")"});
    }
  };
  range("cec.logical_address", Settings.LogicalAddress, kMaxLogicalAddress);
  range("cec.hdmi_input", Settings.HdmiInput, kMaxHdmiInput);
  for (const int day : kWeekOrder) {
    const TDayTimes& times = Settings.Days[static_cast<std::size_t>(day)];
    for (const auto& [name, time] : {std::pair{"on", times.On}, std::pair{"off", times.Off}}) {
      if (time.Enabled && (time.Hour > 23 || time.Minute > 59 || time.Second > 59)) {
        misfits.push_back({day, std::string("schedule.") + kDayKeys[static_cast<std::size_t>(day)] +
                                    "." + name + ": " + TimeText(time) + " (not a time of day)"});
      }
    }
  }
  return misfits;
}

TJson ProfileJson(const TSettings& Settings) {
  TJson schedule = TJson::object();
  for (const int day : kWeekOrder) {
    schedule[kDayKeys[static_cast<std::size_t>(day)]] =
        DayJson(Settings.Days[static_cast<std::size_t>(day)]);
  }
  return TJson{{"format", kProfileFormat},
               {"version", kProfileVersion},
               {"cec", CecJson(Settings.LogicalAddress, Settings.HdmiInput)},
               {"schedule", schedule}};
}

}  // namespace qev::profile
