/*
 * Keeps a small text file of USB identities and turns it into the list of ports that may be tried
 * unattended. Remember writes an identity as one line, and Candidates later builds the same line
 * for each listed port and looks for it among the lines read back. Comparison is by whole string,
 * so IdentityLine and NormalLine must agree on one form. The constructor fixes the paths and
 * nothing else is held between calls: the file is read afresh each time.
 */
#include "cli/known_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/platform.h"
#include "link/port_list.h"
#include "profile/profile_file.h"

namespace qev::cli {

namespace fs = std::filesystem;

namespace {

// More than a player ever has; the oldest go first.
constexpr std::size_t kMostRemembered = 32;
constexpr std::size_t kMostFileBytes = 64 * 1024;
constexpr const char* kFileName = "controllers";
// Both lines fail NormalLine's test for a colon at index 4, so they drop out on reading and are
// written anew with each save.
constexpr const char* kFileHeader =
    "# USB identities (vendor:product serial) of the QEV CEC RTC controllers that answered\n"
    "# qevctl; an unattended run looks for the controller only on their ports.\n";

// A variable set to nothing counts as not set.
std::string Environment(const char* Name, const std::string& Otherwise) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? std::string(value) : Otherwise;
}

// A port's identity as a line of the file; empty when it has none that tells it from other
// devices: no USB ids, or no serial number (two adapters of one make share their ids).
std::string IdentityLine(const TPortInfo& Info) {
  if (!Info.HasUsbIds || Info.SerialNumber.empty()) return {};
  char ids[16];
  // Lower case and zero padding are part of the form: vendor 0x403, product 0x6001 and serial AB12
  // give "0403:6001 AB12".
  std::snprintf(ids, sizeof ids, "%04x:%04x ", Info.VendorId, Info.ProductId);
  return ids + Info.SerialNumber;
}

// A line of the file in the form IdentityLine gives, or empty for a comment or a line that is
// no identity.
std::string NormalLine(std::string Line) {
  // Lines are split at the line feed only, so a file saved with CRLF endings would otherwise carry
  // the CR into the serial number and match no port.
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  // Four digits, a colon, four digits and a space fill indexes 0 to 9. A line of just these ten
  // characters has no serial number and is refused.
  constexpr std::size_t kSerialAt = 10;
  if (Line.size() <= kSerialAt || Line[4] != ':' || Line[9] != ' ') return {};
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    const auto c = static_cast<unsigned char>(Line[i]);
    if (std::isxdigit(c) == 0) return {};
    // Only the ids are lowered, to match what IdentityLine prints; the serial number keeps its
    // case.
    Line[i] = static_cast<char>(std::tolower(c));
  }
  return Line;
}

// The state folder of systemd's StateDirectory= is the first of its list.
std::string DefaultStateFolder() {
#ifdef _WIN32
  return Environment("ProgramData", "C:\\ProgramData") + "\\qev";
#else
  return "/var/lib/qev";
#endif
}

}  // namespace

TKnownPorts::TKnownPorts() {
  std::string state = Environment("STATE_DIRECTORY", DefaultStateFolder());
  FStateFolder = state.substr(0, state.find(':'));
#ifndef _WIN32
  const std::string sys = Environment("QEV_SYS_ROOT", "/sys");
  FDevRoot = Environment("QEV_DEV_ROOT", "/dev");
  FSysClassTty = sys + "/class/tty";
  FById = FDevRoot + "/serial/by-id";
  FLinks = FDevRoot + "/qev";
#endif
}

std::string TKnownPorts::CacheFile() const { return (fs::path(FStateFolder) / kFileName).string(); }

TPortInfo TKnownPorts::Describe(const std::string& Port) const {
#ifdef _WIN32
  return SystemPortInfo(Port);
#else
  return LinuxPortInfo(Port, FSysClassTty, FById);
#endif
}

std::vector<std::pair<std::string, std::string>> TKnownPorts::Listed() const {
  std::vector<std::pair<std::string, std::string>> ports;
#ifdef _WIN32
  for (const std::string& name : SystemPortList()) ports.emplace_back(name, PortPathPrefix + name);
#else
  for (const std::string& name : LinuxPortList(FSysClassTty, FDevRoot)) {
    ports.emplace_back(name, FDevRoot + "/" + name);
  }
#endif
  return ports;
}

// The lines in file order, oldest first, since Remember appends. A repeated line counts once, at
// its first place.
std::vector<std::string> TKnownPorts::RememberedLines() const {
  const profile::TFileRead read = profile::ReadProfileFile(CacheFile(), kMostFileBytes);
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < read.Bytes.size()) {
    std::size_t end = read.Bytes.find('\n', from);
    // A last line without a line feed runs to the end of the text; the step past it then ends the
    // loop.
    if (end == std::string::npos) end = read.Bytes.size();
    std::string line = NormalLine(read.Bytes.substr(from, end - from));
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(std::move(line));
    }
    from = end + 1;
  }
  return lines;
}

std::vector<std::string> TKnownPorts::Candidates() const {
  std::vector<std::string> ports;
  std::vector<std::string> targets;
  // Adds a port unless its resolved target is already in. A dangling link cannot be resolved and
  // is passed over. The path is kept as given, so a port found through a link is returned by the
  // link's name.
  const auto add = [&ports, &targets](const std::string& Port) {
    std::error_code error;
    const std::string target = fs::canonical(Port, error).string();
    if (error) return;
    if (std::find(targets.begin(), targets.end(), target) != targets.end()) return;
    targets.push_back(target);
    ports.push_back(Port);
  };
  std::vector<std::string> links;
  std::error_code error;
  if (!FLinks.empty()) {
    // A missing or unreadable folder sets the error, which ends the loop with no links instead of
    // throwing.
    for (fs::directory_iterator it(FLinks, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
      links.push_back(it->path().string());
    }
  }
  // A directory is walked in no particular order; sorting gives the same candidates in the same
  // order on each run.
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) add(link);

  const std::vector<std::string> remembered = RememberedLines();
  // With no identity remembered no listed port could match, so the system's ports are not even
  // listed.
  if (remembered.empty()) return ports;
  // A legacy port is taken as present without the open that asks for a UART behind it.
  const TPresenceOnlyListing presenceOnly;
#ifdef _WIN32
  const std::vector<std::string> listed = SystemPortList();
  const std::string prefix = PortPathPrefix;
#else
  const std::vector<std::string> listed = LinuxPortList(FSysClassTty, FDevRoot);
  const std::string prefix = FDevRoot + "/";
#endif
  for (const std::string& name : listed) {
    const std::string line = IdentityLine(Describe(name));
    if (line.empty() || std::find(remembered.begin(), remembered.end(), line) == remembered.end()) {
      continue;
    }
#ifdef _WIN32
    ports.push_back(prefix + name);
#else
    // Goes through add because a link above may lead to this same device: if one resolved to
    // /dev/ttyUSB0, the listed ttyUSB0 is left out.
    add(prefix + name);
#endif
  }
  return ports;
}

std::string TKnownPorts::Remember(const std::string& Port) const {
  const TPortInfo info = Describe(Port);
  const std::string line = IdentityLine(info);
  // IdentityLine is empty both without USB ids and without a serial number; testing the ids first
  // tells the two apart in the message.
  if (!info.HasUsbIds) return "the port has no USB identity to remember";
  if (line.empty()) {
    return "the controller's USB device gives no serial number, which alone would tell it from "
           "other devices of its make: its identity is not remembered";
  }
  std::vector<std::string> lines = RememberedLines();
  // Nothing is written for a known identity, and it keeps its place: the age that decides which
  // line goes first is that of its first answer, not its latest.
  if (std::find(lines.begin(), lines.end(), line) != lines.end()) return {};
  if (lines.size() >= kMostRemembered) {
    // Leaves the newest 31, so that the new line makes 32. A file holding 40 loses its first nine
    // here.
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMostRemembered - 1));
  }
  lines.push_back(line);
  std::string text = kFileHeader;
  for (const std::string& known : lines) text += known + '\n';
  // The folder itself, where systemd has not made it (a run by root outside the service).
  std::error_code error;
  // Makes one level only, and a folder that is already there is no error. A failure is not
  // reported here.
  fs::create_directory(FStateFolder, error);
  const profile::TFileWrite written = profile::WriteWholeFile(CacheFile(), text);
  if (written.Fault != profile::TFileFault::None) {
    return "the controller's USB identity " + line + " could not be remembered in " + CacheFile() +
           ": " +
           (written.Fault == profile::TFileFault::System ? ErrorText(written.Error)
                                                         : "it is not a regular file");
  }
  return "the controller's USB identity " + line + " is remembered in " + CacheFile();
}

}  // namespace qev::cli
