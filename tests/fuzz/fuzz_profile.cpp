// The profile reader on arbitrary bytes, as a file or standard input hands them to apply. It
// never throws or aborts; a profile it takes holds only values a device can be given, and
// writing it out as export does and reading that again gives the same settings.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "profile/profile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const auto read = qev::profile::ReadProfile(text);
  if (const auto* error = std::get_if<qev::profile::TProfileError>(&read)) {
    // Every refusal says what was wrong, and names no key with a raw control character.
    Check(!error->What.empty());
    for (const char c : error->Key + error->What) Check(static_cast<unsigned char>(c) >= 0x20);
    return 0;
  }
  const auto& settings = std::get<qev::profile::TSettings>(read);
  Check(qev::profile::ProfileMisfits(settings).empty());
  const auto again = qev::profile::ReadProfile(qev::profile::ProfileJson(settings).dump(2));
  Check(std::holds_alternative<qev::profile::TSettings>(again));
  const auto& same = std::get<qev::profile::TSettings>(again);
  Check(same.LogicalAddress == settings.LogicalAddress && same.HdmiInput == settings.HdmiInput &&
        same.Days == settings.Days);
  return 0;
}
