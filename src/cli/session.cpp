/*
 * Turns requests to the controller into blocking calls: a request is posted to the TQEVControl,
 * then a pass clock or an edit's outcome is polled until the work has ended, the time-out has
 * passed or the user interrupts. Success is an empty optional; a failure carries the exit code and
 * the text to print. Connect goes through Run and AwaitPasses and then reads the control's state,
 * because ended passes alone do not tell whether a device answered. Trace and progress lines go to
 * standard error, which keeps standard output free for results.
 */
#include "cli/session.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "cli/platform.h"
#include "link/port_list.h"

namespace qev::cli {

namespace {

// The sleep between two polls in both waits; it sets how late an end, an interrupt or the time-out
// is noticed.
constexpr std::chrono::milliseconds kWaitStep{2};
// One pass is not enough: the first to end after the post may have been under way before it and
// have missed the request. With the counter read as 5, the wait lasts until it reaches 7.
constexpr std::uint64_t kPassesPerRequest = 2;

// Why the port did not open, with what the user can do about it.
std::string OpenErrorText(const TOpenError& Error) {
  const std::string& port = Error.Port;
  switch (Error.Kind) {
    case TOpenFailure::NotFound:
      return "port " + port + " does not exist";
    case TOpenFailure::NoPermission: {
      // Serial ports belong to dialout unless the system says otherwise.
      const std::string group = Error.Group.empty() ? "dialout" : Error.Group;
      return "port " + port + " cannot be opened: permission denied (the device belongs to the " +
             "group " + group + "); add yourself to it (sudo usermod -aG " + group +
             " \"$USER\") and log in again";
    }
    case TOpenFailure::Busy:
      if (Error.Holder.empty()) return "port " + port + " is held by another program";
      // The PID is added only when it is known, that is above 0: holder "app" with PID 812 gives
      // "(app, PID 812)", without a PID "(app)".
      return "port " + port + " is held by another program (" + Error.Holder +
             (Error.HolderPid > 0 ? ", PID " + std::to_string(Error.HolderPid) : "") + ")";
    case TOpenFailure::NotASerialPort:
      return port + " is not a serial port";
    case TOpenFailure::SettingsRefused:
      return "port " + port + " refused the line settings (" + std::to_string(Error.BaudRate) +
             " baud, 8N1)";
    default:
      return "port " + port + " cannot be opened (system error " +
             std::to_string(Error.SystemError) + ")";
  }
}

}  // namespace

TSession::TSession(TSessionOptions Options) : FOptions(std::move(Options)) {
  // A bare name ("ttyACM0", "COM3") is the port of that name, never a file in the current
  // directory.
  std::string& port = FOptions.Port;
  // Where the prefix is "/dev/", "ttyACM0" becomes "/dev/ttyACM0", and a full path stays as it is.
  // An empty port stays empty, since Connect takes that as the wish to search.
  if (!port.empty() && port.find(PortPathPrefix) == std::string::npos) port = PortPathPrefix + port;
  // The control is built inside this call so that threads its constructor starts fall under it. It
  // is given a callback that uses this session and the address of FClock, so both must stay in
  // place while the control runs.
  WithoutInterruptOnNewThreads([this] {
    FControl = std::make_unique<TQEVControl>(
        false, [this] { return Ports(); }, &FClock);
  });
}

TSession::~TSession() = default;

// The machine's ports, and the chosen one when the system does not list it but it exists (a
// /dev/serial/by-id link, a pseudo-terminal), so that it can be opened by that name.
std::vector<std::string> TSession::Ports() const {
  std::vector<std::string> ports = SystemPortList();
  const std::string& chosen = FOptions.Port;
  // PortListed is handed the list just read, so the check and the returned list cannot disagree
  // about a port plugged in between.
  if (!chosen.empty() && PortPathExists(chosen) &&
      !PortListed(chosen, [&ports] { return ports; })) {
    // Added in the list's form, without the prefix: "/dev/serial/by-id/x" goes in as
    // "serial/by-id/x" where the prefix is "/dev/".
    const bool prefixed = chosen.rfind(PortPathPrefix, 0) == 0;
    ports.push_back(prefixed ? chosen.substr(PortPathPrefix.size()) : chosen);
  }
  return ports;
}

void TSession::Trace(const std::string& Line) const {
  if (FOptions.Verbose) std::cerr << "qevctl: " << Line << '\n';
}

// Called on each poll of a wait. Shown is the caller's memory of the last port printed, so a port
// that stays current over many polls gives one line; a port that comes and goes between two polls
// gives none.
void TSession::ShowProgress(std::string& Shown) {
  if (!FOptions.Progress || FControl->GetState() != stSearching) return;
  const std::string port = FControl->GetPortName();
  if (port.empty() || port == Shown) return;
  Shown = port;
  const auto& skipped = SearchSkippedPorts();
  const bool skip = std::find(skipped.begin(), skipped.end(), port) != skipped.end();
  std::cerr << (skip ? "skipping " : "trying ") << port << '\n';
}

// What the device's replies left in the cache, field by field as the device sent them.
void TSession::TraceCache() const {
  if (!FOptions.Verbose) return;
  // The byte is promoted to int, so it prints as a number and not as a character. Nothing is
  // checked here: an hour of 255 is traced as 255.
  const auto n = [](std::uint8_t V) { return std::to_string(V); };
  const TGetDeviceStatusResponsePacketData status = FControl->GetDeviceStatus();
  Trace("status: work mode " + n(status.WorkMode) + ", player " + n(status.PlayerOn));
  const TGetCecParamsResponsePacketData cec = FControl->GetCecParams();
  Trace("cec: logical address " + n(cec.LogicalAddress) + ", hdmi input " + n(cec.HdmiInput));
  const TGetCurrentTimeResponsePacketData t = FControl->GetCurrentTime();
  Trace("clock: " + n(t.Hour) + ":" + n(t.Minute) + ":" + n(t.Second) + " " + n(t.Day) + "." +
        n(t.Month) + "." + n(t.Year) + ", day of week " + n(t.DayOfWeek) + ", flags " + n(t.Flag3) +
        "/" + n(t.Flag7));
  std::array<TGetOnOffTimeResponsePacketData, 7> week;
  FControl->GetOnOffTimes(week);
  for (const TGetOnOffTimeResponsePacketData& d : week) {
    Trace("day " + n(d.DayOfWeek) + ": on " + n(d.OnEnabled) + " " + n(d.OnHour) + ":" +
          n(d.OnMinute) + ":" + n(d.OnSecond) + ", off " + n(d.OffEnabled) + " " + n(d.OffHour) +
          ":" + n(d.OffMinute) + ":" + n(d.OffSecond));
  }
}

// To be called only after the request has been posted; a counter read earlier could let passes
// that ended before the post count for it.
std::optional<TFailure> TSession::AwaitPasses(const std::string& What) {
  // Read after the post: see TPassClock.
  const std::uint64_t passes = FClock.Passes();
  // A steady clock, so that a change of the system time during the wait neither shortens nor
  // stretches the time-out.
  const auto start = std::chrono::steady_clock::now();
  std::string shown;
  while (FClock.Passes() < passes + kPassesPerRequest) {
    if (Interrupted()) return TFailure{kExitInterrupted, "interrupted"};
    // Giving up ends only the wait. The posted request is not taken back here and may still be
    // carried out.
    if (std::chrono::steady_clock::now() - start > FOptions.Timeout) {
      return TFailure{kExitNoAnswer, What + " did not end within the time-out"};
    }
    ShowProgress(shown);
    std::this_thread::sleep_for(kWaitStep);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  Trace(What + " done in " + std::to_string(took.count()) + " ms");
  TraceCache();
  return std::nullopt;
}

// Post returns false when the control did not take the request, and then there is nothing to wait
// for. Success means that the passes ended, not that the device agreed: the caller reads the state
// or the edit's outcome for that.
std::optional<TFailure> TSession::Run(const std::string& What, const std::function<bool()>& Post) {
  if (Interrupted()) return TFailure{kExitInterrupted, "interrupted"};
  Trace("request: " + What);
  if (!Post()) return TFailure{kExitNoAnswer, What + " was refused: not connected"};
  return AwaitPasses(What);
}

// Waits for the outcome of one edit, with a time-out counted from this call and not from the post.
// An interrupt is looked at only while the edit is pending, so an outcome already known is
// reported as it is.
std::optional<TFailure> TSession::Acknowledged(const std::string& What, TEditId Id) {
  const auto start = std::chrono::steady_clock::now();
  TEditResult result = FControl->GetOutcome(Id);
  while (result == erPending) {
    if (Interrupted()) return TFailure{kExitInterrupted, "interrupted"};
    if (std::chrono::steady_clock::now() - start > FOptions.Timeout) {
      return TFailure{kExitNoAnswer, What + " did not end within the time-out"};
    }
    std::this_thread::sleep_for(kWaitStep);
    result = FControl->GetOutcome(Id);
  }
  switch (result) {
    case erStored:
      return std::nullopt;
    case erNotAcknowledged:
      return TFailure{kExitNoAnswer, What + ": the device did not acknowledge it"};
    default:
      return TFailure{kExitNoAnswer,
                      What + ": the connection was lost before the device acknowledged it"};
  }
}

std::optional<TFailure> TSession::Connect() {
  const std::string& port = FOptions.Port;
  // A named port that is neither a path nor in the system's list is refused before anything is
  // posted, so a mistyped name does not cost a time-out.
  if (!port.empty() && !PortPathExists(port) && !PortListed(port, SystemPortList)) {
    return TFailure{kExitPort, "port " + port + " does not exist"};
  }
  const bool search = port.empty();
  const std::optional<TFailure> failure =
      search ? Run("search", [this] { return FControl->StartSearch(); })
             : Run("connect " + port, [this, &port] { return FControl->Connect(port); });
  if (failure) return failure;
  // Taken from the control, since a search starts without a name, and before the state is tested,
  // since ConnectFailure puts it into its message.
  FPortName = FControl->GetPortName();
  if (FControl->GetState() == stConnected) {
    Trace("connected to " + FControl->GetDeviceName() + " on " + FPortName);
    return std::nullopt;
  }
  if (search) return TFailure{kExitNoAnswer, "no QEV CEC RTC controller found on any port"};
  return ConnectFailure();
}

// A connection that failed: the port could not be opened, or nothing answered on it.
std::optional<TFailure> TSession::ConnectFailure() {
  // The open error separates two exit codes: kExitPort when the port itself could not be opened,
  // kExitNoAnswer when it opened but no controller replied.
  const TOpenError error = FControl->GetOpenError();
  if (error.Kind != TOpenFailure::None) return TFailure{kExitPort, OpenErrorText(error)};
  return TFailure{kExitNoAnswer, "no QEV CEC RTC controller answered on " + FPortName};
}

}  // namespace qev::cli
