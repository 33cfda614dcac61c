/*
 * Turns the JSON text of a profile into TSettings, and settings back into the same JSON shape.
 * ReadProfile parses the text and hands it to Read, whose helpers check one value each and throw a
 * TRefusal at the first fault; ReadProfile catches it and returns the error inside. Writing goes
 * through ProfileJson, which builds on DayJson and CecJson and checks no ranges.
 */
#include "cli/profile.h"

#include <optional>
#include <set>

namespace qev::cli {

namespace {

// Thrown inside the reader only, and turned into its result at the top.
struct TRefusal {
  TProfileError Error;
};

[[noreturn]] void Refuse(const std::string& Key, const std::string& What) {
  throw TRefusal{{Key, What}};
}

// The document itself has an empty path, so its keys get no leading dot: "" and "cec" give "cec",
// then "cec" and "hdmi_input" give "cec.hdmi_input".
std::string Join(const std::string& Parent, const std::string& Key) {
  return Parent.empty() ? Key : Parent + "." + Key;
}

// The object at Key with exactly the keys Expected.
const TJson& Object(const TJson& Value, const std::string& Key,
                    const std::set<std::string>& Expected) {
  if (!Value.is_object()) Refuse(Key, "must be an object");
  // Unknown keys are looked for first, so a misspelt key is reported as it was written, not as the
  // right one missing.
  for (const auto& item : Value.items()) {
    if (Expected.count(item.key()) == 0) Refuse(Join(Key, item.key()), "unknown key");
  }
  for (const std::string& name : Expected) {
    if (!Value.contains(name)) Refuse(Join(Key, name), "missing");
  }
  return Value;
}

// The range is checked on 64 bits before narrowing, so a large number cannot wrap into range as an
// int. A number written as 4.0 is stored as a float and refused.
int Integer(const TJson& Value, const std::string& Key, int Least, int Most) {
  if (!Value.is_number_integer()) Refuse(Key, "must be an integer");
  const auto number = Value.get<std::int64_t>();
  if (number < Least || number > Most) {
    Refuse(Key, "must be from " + std::to_string(Least) + " to " + std::to_string(Most));
  }
  return static_cast<int>(number);
}

// Null means no switching at that time and gives an empty result; a text that cannot be read is
// refused, so the two are never confused.
std::optional<TTimeOfDay> Time(const TJson& Value, const std::string& Key) {
  if (Value.is_null()) return std::nullopt;
  if (!Value.is_string()) Refuse(Key, "must be a time text or null");
  const auto text = Value.get<std::string>();
  const std::optional<TTimeOfDay> time = ReadTimeOfDay(text);
  if (!time) {
    Refuse(Key, "'" + text +
                    "' is not a time of day (H:MM or H:MM:SS, hours 0..23, minutes "
                    "and seconds 0..59)");
  }
  return time;
}

TSettings Read(const TJson& Document) {
  const std::set<std::string> days(kDayKeys.begin(), kDayKeys.end());
  // This must come before the lookups below: operator[] on a const object requires that the key
  // exists.
  Object(Document, "", {"format", "version", "cec", "schedule"});
  if (!Document["format"].is_string() || Document["format"].get<std::string>() != kProfileFormat) {
    Refuse("format", std::string("must be \"") + kProfileFormat + "\"");
  }
  if (!Document["version"].is_number_integer() ||
      Document["version"].get<std::int64_t>() != kProfileVersion) {
    Refuse("version", "must be " + std::to_string(kProfileVersion));
  }
  TSettings settings;
  const TJson& cec = Object(Document["cec"], "cec", {"logical_address", "hdmi_input"});
  settings.LogicalAddress =
      Integer(cec["logical_address"], "cec.logical_address", 1, kMaxLogicalAddress);
  settings.HdmiInput = Integer(cec["hdmi_input"], "cec.hdmi_input", 1, kMaxHdmiInput);
  const TJson& schedule = Object(Document["schedule"], "schedule", days);
  // One number indexes both kDayKeys and Days, so the two must keep the same day order.
  for (int day = 0; day < 7; ++day) {
    const std::string key = std::string("schedule.") + kDayKeys[static_cast<std::size_t>(day)];
    const TJson& times =
        Object(schedule[kDayKeys[static_cast<std::size_t>(day)]], key, {"on", "off"});
    settings.Days[static_cast<std::size_t>(day)] = {Time(times["on"], key + ".on"),
                                                    Time(times["off"], key + ".off")};
  }
  return settings;
}

}  // namespace

std::variant<TSettings, TProfileError> ReadProfile(std::string_view Text) {
  // The false turns exceptions off: broken text gives a discarded value, tested next.
  const TJson document = TJson::parse(Text.begin(), Text.end(), nullptr, false);
  if (document.is_discarded()) return TProfileError{"", "is not JSON"};
  try {
    return Read(document);
  } catch (const TRefusal& refusal) {
    return refusal.Error;
  }
}

TJson DayJson(const TDayTimes& Times) {
  const auto time = [](const std::optional<TTimeOfDay>& t) {
    return t ? TJson(TimeText(t)) : TJson(nullptr);
  };
  return TJson{{"on", time(Times.On)}, {"off", time(Times.Off)}};
}

TJson CecJson(int LogicalAddress, int HdmiInput) {
  return TJson{{"logical_address", LogicalAddress}, {"hdmi_input", HdmiInput}};
}

TJson ProfileJson(const TSettings& Settings) {
  TJson schedule = TJson::object();
  // The JSON type keeps insertion order, so this loop decides the order of the days in the output;
  // reading takes them in any order.
  for (const int day : kWeekOrder) {
    schedule[kDayKeys[static_cast<std::size_t>(day)]] =
        DayJson(Settings.Days[static_cast<std::size_t>(day)]);
  }
  return TJson{{"format", kProfileFormat},
               {"version", kProfileVersion},
               {"cec", CecJson(Settings.LogicalAddress, Settings.HdmiInput)},
               {"schedule", schedule}};
}

}  // namespace qev::cli
