#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/connection.h"
#include "profile/profile.h"
#include "profile/settings.h"

namespace qev::cli {

// The profile and its settings record, which the window uses too, by their own names here.
using namespace qev::profile;

// What a command found or did: one JSON document for --json, and the same facts as lines of
// plain English, one fact a line. A report with a Failure ends with it: its facts are still
// given, the exit code is the failure's and its message (when it has one) goes to stderr.
struct TReport {
  TJson Json = TJson::object();
  std::vector<std::string> Lines;
  std::optional<TFailure> Failure;
  // Whether the JSON carries the failure as "error" beside the facts; a document that states
  // its own verdict (health, probe-ports, tv-power) leaves it out.
  bool ErrorInJson = true;
  // A line for stderr that does not end the report (the exit code stays its own).
  std::string Warning;
  // Text printed as it is, whatever --json and --quiet ask: the help, metrics for stdout.
  std::optional<std::string> Text;
};

using TOutcome = std::variant<TReport, TFailure>;

// The machine's ports in the order the search tries them, each with what is known about it.
TOutcome PortsCommand();
// Which ports answer as a controller, and with which device name: each of Ports as given, or
// with none given each port the search would try. Exit code 0 when one answered at least.
TOutcome ProbePortsCommand(const std::vector<std::string>& Ports,
                           const TConnectionOptions& Options);

TOutcome StatusCommand(TConnection& Session);
TOutcome ExportCommand(TConnection& Session, const std::string& File);
// The television: switched on or off (with Verify, its state asked afterwards until it reports
// the asked one, for at most Settle, the command sent again up to Tries times in all), or its
// state asked, each state with its exit code.
struct TTvRequest {
  std::string Action;  // "on", "off" or "status"
  bool Verify = false;
  std::chrono::seconds Settle{20};
  int Tries = 3;
};
TOutcome TvCommand(TConnection& Session, const TTvRequest& Request);
// Sets the device clock from the PC clock and reads it back. With IfDriftSeconds, only when the
// device clock is at least that many seconds from the PC's (or holds no valid date); otherwise
// nothing is written and the report says so.
TOutcome SyncTimeCommand(TConnection& Session, std::optional<int> IfDriftSeconds = std::nullopt);

// Makes the device hold Wanted: each day that differs is written (or, with AsWeek, the whole
// week in one request, as the window's every-day column does), then the CEC parameters when
// they differ; then what the device holds of them is compared: the read-back of each write, or,
// when one is missing, every setting read again on a new connection. With DryRun nothing is
// written.
// However it ends, the report gives each changed item's outcome (stored, not stored, sent but
// not confirmed, not sent).
struct TWrite {
  TSettings Wanted;
  bool Days[7] = {false, false, false, false, false, false, false};  // days Wanted sets
  bool Cec = false;                                                  // Wanted sets the CEC
  bool AsWeek = false;
  bool DryRun = false;
};
TOutcome WriteCommand(TConnection& Session, const TWrite& Write);

// Parts of the reports that more than one command gives.
TSettings DeviceSettings(TConnection& Session);
TJson ClockJson(TConnection& Session, std::string& Line);
std::string DayLine(int Day, const TDayTimes& Times);
// The CEC logical address in decimal, as profiles hold it, with the hex digit that the window
// shows: "12 (C)".
std::string AddressText(int LogicalAddress);

// The profile in File, a regular file or "-" for standard input (UTF-8 JSON), or why it was
// refused.
std::variant<TSettings, TFailure> LoadProfile(const std::string& File);

}  // namespace qev::cli
