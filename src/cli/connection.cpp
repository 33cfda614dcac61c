#include "cli/connection.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "cli/platform.h"
#include "cli/words.h"
#include "link/port_name.h"
#include "profile/shown_input.h"

namespace qev::cli {

using profile::ShownInput;

namespace {

constexpr std::chrono::milliseconds kWaitStep{2};

}  // namespace

TConnection::TConnection(TConnectionOptions Options) : FOptions(std::move(Options)) {
  // A bare name ("ttyACM0", "COM3") is the port of that name, never a file in the current
  // directory; a name with a separator is a path as given.
  if (!FOptions.Port.empty()) {
    TPortName name = ResolvePortName(FOptions.Port, SystemPortList);
    FOptions.Port = std::move(name.Path);
    FGivenPort = std::move(name.Shown);
  } else if (FOptions.Unattended) {
    FKnownPorts = FKnown.Candidates();
  }
  WithoutInterruptOnNewThreads([this] {
    FControl = std::make_unique<TQEVControl>(
        [this] { return Ports(); }, nullptr,
        [this](const std::string& Port) { return FKnown.Describe(Port); });
  });
}

TConnection::~TConnection() = default;

bool TConnection::Stop(std::chrono::milliseconds Bound) {
  FControl->Terminate();
  // One bound for the whole ending: a second call does not wait again.
  if (FStopGaveUp) return FControl->WaitFor(0);
  FStopGaveUp = !FControl->WaitFor(static_cast<std::uint32_t>(Bound.count()));
  return !FStopGaveUp;
}

// The machine's ports, and the chosen one when the system does not list it but it exists (a
// /dev/serial/by-id link, a pseudo-terminal), so that it can be opened by that name.
// Unattended, the ports known to lead to a controller too; listing them opens no port.
std::vector<std::string> TConnection::Ports() const {
  std::optional<TPresenceOnlyListing> presenceOnly;
  if (FOptions.Unattended) presenceOnly.emplace();
  // The search leaves alone the user's own terminal, a serial console for one, by itself.
  std::vector<std::string> ports = WithOwnPort(SystemPortList(), FOptions.Port);
  for (const std::string& known : FKnownPorts) ports = WithOwnPort(std::move(ports), known);
  return ports;
}

void TConnection::Trace(const std::string& Line) const {
  if (FOptions.Verbose) std::cerr << "qevctl: " << Line << '\n';
}

// The search's ports not yet shown, each once, as the search came to them.
void TConnection::ShowProgress(std::size_t& Shown) {
  if (!FOptions.Progress && !FOptions.Verbose) return;
  const std::vector<TSearchEntry> log = FControl->GetSearchLog();
  for (; Shown < log.size(); ++Shown) {
    const std::string line =
        ShownInput(SearchEntryText(log[Shown], ShownPortName(log[Shown].Port)));
    if (FOptions.Verbose) {
      Trace(line);
    } else {
      std::cerr << line << '\n';
    }
  }
}

// What the device's replies left in the cache, field by field as the device sent them.
void TConnection::TraceCache() const {
  if (!FOptions.Verbose) return;
  const auto n = [](std::uint8_t V) { return std::to_string(V); };
  const auto time = [&](const TSwitchTime& T) {
    return n(T.Enabled ? 1 : 0) + " " + n(T.Hour) + ":" + n(T.Minute) + ":" + n(T.Second);
  };
  const TDeviceStatus status = FControl->GetDeviceStatus();
  Trace("status: work mode " + n(status.WorkMode) + ", player " + n(status.PlayerOn));
  const TCecParams cec = FControl->GetCecParams();
  Trace("cec: logical address " + n(cec.LogicalAddress) + ", hdmi input " + n(cec.HdmiInput));
  const TDeviceTime t = FControl->GetCurrentTime();
  Trace("clock: " + n(t.Hour) + ":" + n(t.Minute) + ":" + n(t.Second) + " " + n(t.Day) + "." +
        n(t.Month) + "." + n(t.Year) + ", day of week " + n(t.DayOfWeek) + ", flags " + n(t.Flag3) +
        "/" + n(t.Flag7));
  std::array<TScheduleDay, 7> week;
  FControl->GetOnOffTimes(week);
  for (const TScheduleDay& d : week) {
    Trace("day " + n(d.DayOfWeek) + ": on " + time(d.On) + ", off " + time(d.Off));
  }
}

std::optional<TFailure> TConnection::AwaitDone(const std::string& What) {
  // Read after the post, so that it counts the request just posted.
  const std::uint64_t posted = FControl->RequestsPosted();
  const auto start = std::chrono::steady_clock::now();
  std::size_t shown = 0;
  while (FControl->RequestsDone() < posted) {
    if (Interrupted()) return TFailure{kExitInterrupted, "interrupted"};
    if (std::chrono::steady_clock::now() - start > FOptions.Timeout) {
      return TFailure{kExitNoAnswer, What + " did not end within the time-out"};
    }
    ShowProgress(shown);
    std::this_thread::sleep_for(kWaitStep);
  }
  ShowProgress(shown);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  Trace(What + " done in " + std::to_string(took.count()) + " ms");
  TraceCache();
  return std::nullopt;
}

std::optional<TFailure> TConnection::Run(const std::string& What,
                                         const std::function<bool()>& Post) {
  if (Interrupted()) return TFailure{kExitInterrupted, "interrupted"};
  Trace("request: " + What);
  if (!Post()) return TFailure{kExitNoAnswer, What + " was refused: not connected"};
  return AwaitDone(What);
}

std::optional<TFailure> TConnection::Connect() {
  if (!FOptions.Port.empty()) return ConnectPort(FOptions.Port);
  if (FOptions.Unattended) return ConnectKnown();
  if (auto failure = Run("search", [this] { return FControl->StartSearch(); })) return failure;
  FPortName = ShownPortName(FControl->GetPortName());
  if (FControl->GetState() == stConnected) return Connected();
  return TFailure{kExitNoAnswer, NotFoundText(), "no_controller_found"};
}

// Port is the path that is opened; FGivenPort names it.
std::optional<TFailure> TConnection::ConnectPort(const std::string& Port) {
  if (!PortPathExists(Port) && !PortListed(Port, SystemPortList)) {
    return TFailure{kExitPort, "port " + ShownInput(FGivenPort) + " does not exist", "not_found"};
  }
  if (auto failure = Run("connect " + ShownInput(FGivenPort),
                         [this, &Port] { return FControl->Connect(Port); })) {
    // A time-out while the port kept refusing to open is that refusal, not a silent device.
    if (failure->Code == kExitNoAnswer) {
      if (auto openFailure = OpenFailure()) return openFailure;
    }
    if (failure->Code == kExitNoAnswer) failure->Reason = "no_answer";
    return failure;
  }
  FPortName = FGivenPort;
  if (FControl->GetState() == stConnected) return Connected();
  return ConnectFailure();
}

// A run that nobody watches opens no port that is not known to lead to a controller: another
// device's port would be set to the controller's line settings and sent its probes.
std::optional<TFailure> TConnection::ConnectKnown() {
  if (FKnownPorts.empty()) {
#ifdef _WIN32
    const std::string asRoot = "as an administrator";
    const std::string links;
#else
    const std::string asRoot = "as root";
    const std::string links = "; no link in " + FKnown.LinkFolder() + " leads to a port either";
#endif
    return TFailure{kExitUsage,
                    "no port is given, and an unattended run does not search the serial ports "
                    "(their other devices would be disturbed): set QEV_PORT (or --port) to the "
                    "controller's port, or run 'qevctl "
                    "status' once " +
                        asRoot +
                        " with the controller plugged in, so that its USB identity is "
                        "remembered in " +
                        FKnown.CacheFile() + links,
                    "no_known_port"};
  }
  std::string tried;
  for (const std::string& port : FKnownPorts) tried += (tried.empty() ? "" : ", ") + port;
  Trace("no port given: trying only the ports known to lead to a controller: " + tried);
  std::string failures;
  std::optional<TFailure> failure;
  for (const std::string& port : FKnownPorts) {
    FGivenPort = ShownPortName(port);
    if (FOptions.Progress) std::cerr << "trying " << FGivenPort << '\n';
    failure = ConnectPort(port);
    if (!failure || failure->Code == kExitInterrupted) return failure;
    failures += (failures.empty() ? "" : "; ") + failure->Message;
  }
  if (FKnownPorts.size() == 1) return failure;
  return TFailure{
      kExitNoAnswer,
      "no QEV CEC RTC controller answered on the ports known to lead to one: " + failures,
      "no_answer"};
}

// Every connection remembers the controller's USB identity, for the runs that may not search;
// whether it could is said only in the trace, since the command itself has succeeded.
std::optional<TFailure> TConnection::Connected() {
  Trace("connected to " + FControl->GetDeviceName() + " on " + FPortName);
  if (const std::string note = FKnown.Remember(FControl->GetPortName()); !note.empty()) {
    Trace(note);
  }
  return std::nullopt;
}

// What the search found nothing on, and the ports it left alone, so that the message says which
// ports it did not try.
std::string TConnection::NotFoundText() {
  std::string text = "no QEV CEC RTC controller found on any port";
  std::string left;
  for (const TSearchEntry& entry : FControl->GetSearchLog()) {
    if (entry.Step != TSearchStep::Refused) continue;
    left +=
        (left.empty() ? "" : "; ") + ShownPortName(entry.Port) + " " + PortRefusalText(entry.Why);
  }
  return left.empty() ? text : ShownInput(text + " (left alone: " + left + ")");
}

std::optional<TFailure> TConnection::OpenFailure() {
  const TOpenError error = FControl->GetOpenError();
  if (error.Kind == TOpenFailure::None) return std::nullopt;
  return TFailure{
      kExitPort,
      ShownInput(OpenFailureText(error, FGivenPort.empty() ? ShownPortName(error.Port) : FGivenPort,
                                 PortPathExists(error.Port))),
      OpenFailureKey(error.Kind)};
}

// A connection that failed: the port could not be opened, or nothing answered on it.
std::optional<TFailure> TConnection::ConnectFailure() {
  if (auto failure = OpenFailure()) return failure;
  return TFailure{kExitNoAnswer, "no QEV CEC RTC controller answered on " + ShownInput(FGivenPort),
                  "no_answer"};
}

}  // namespace qev::cli
