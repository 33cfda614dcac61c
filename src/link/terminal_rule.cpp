#include "link/terminal_rule.h"

#include <algorithm>
#include <sstream>

namespace qev {

namespace {

// The numbers every Linux system gives these devices.
constexpr TDeviceNumber kTty{5, 0};
constexpr TDeviceNumber kConsole{5, 1};
constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kLastVirtualConsole = 63;  // minors 0 (the current one) to 63; serial from 64

// "0-1048575" or "64".
bool ParseMinors(const std::string& Text, unsigned& First, unsigned& Last) {
  std::istringstream in(Text);
  char dash = 0;
  if (!(in >> First)) return false;
  if (in >> dash) return dash == '-' && (in >> Last) && in.peek() == EOF && First <= Last;
  Last = First;
  return true;
}

const TTerminalDriver* DriverOf(TDeviceNumber Device, const std::vector<TTerminalDriver>& All) {
  const auto found = std::find_if(All.begin(), All.end(), [&](const TTerminalDriver& D) {
    return D.Major == Device.Major && D.FirstMinor <= Device.Minor && Device.Minor <= D.LastMinor;
  });
  return found == All.end() ? nullptr : &*found;
}

}  // namespace

// "name  /dev/node  major  minors  type": the driver's name and node hold no blank; the three
// last fields are read from the end, so that a line is taken whole or not at all.
std::vector<TTerminalDriver> ParseTerminalDrivers(const std::string& Text) {
  std::vector<TTerminalDriver> drivers;
  std::istringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() != 5) continue;
    TTerminalDriver driver;
    std::istringstream major(words[2]);
    if (!(major >> driver.Major) || major.peek() != EOF) continue;
    if (!ParseMinors(words[3], driver.FirstMinor, driver.LastMinor)) continue;
    driver.Type = words[4];
    drivers.push_back(std::move(driver));
  }
  return drivers;
}

TTerminalRefusal TerminalRefusalOf(TDeviceNumber Device, const TTerminalContext& Context) {
  if (Device == kTty || (Context.Controlling && *Context.Controlling == Device)) {
    return {TOpenFailure::OwnTerminal, TOwnTerminal::Controlling};
  }
  constexpr TOwnTerminal kStreams[] = {TOwnTerminal::Input, TOwnTerminal::Output,
                                       TOwnTerminal::Error};
  for (std::size_t i = 0; i < Context.Streams.size(); ++i) {
    if (Context.Streams[i] && *Context.Streams[i] == Device) {
      return {TOpenFailure::OwnTerminal, kStreams[i]};
    }
  }
  const bool console =
      Device == kConsole ||
      (Device.Major == kVirtualConsoleMajor && Device.Minor <= kLastVirtualConsole) ||
      std::find(Context.Consoles.begin(), Context.Consoles.end(), Device) != Context.Consoles.end();
  if (console) return {TOpenFailure::Console, TOwnTerminal::None};
  if (Context.Drivers.empty()) return {};
  // Only a serial line or the far side of a pseudo-terminal carries a device's bytes; the
  // console's drivers, /dev/ptmx (which makes a new terminal at each open) and the master side
  // of a pseudo-terminal do not, and a device of no terminal driver is no terminal at all.
  const TTerminalDriver* driver = DriverOf(Device, Context.Drivers);
  if (driver == nullptr) return {TOpenFailure::NotASerialPort, TOwnTerminal::None};
  if (driver->Type.rfind("console", 0) == 0 || driver->Type == "system:console" ||
      driver->Type == "system:vtmaster") {
    return {TOpenFailure::Console, TOwnTerminal::None};
  }
  if (driver->Type == "serial" || driver->Type == "pty:slave") return {};
  return {TOpenFailure::NotASerialPort, TOwnTerminal::None};
}

}  // namespace qev
