#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "control/tv_schedule.h"

namespace qev::cli {

// How a health reading is asked for: the port as given, the name it is shown by, the grace
// time after each switching time, and where the metrics go (empty: nowhere; "-": stdout).
struct THealthOptions {
  std::string Port;
  std::string Name;
  std::chrono::seconds Grace{600};
  std::string Prometheus;
};

// One reading of a controller, for every output at once.
struct THealthReading {
  std::string Port;  // as given
  std::string Name;  // the display's name: --name, else the port
  std::chrono::seconds Grace{600};
  // The PC's time of the reading (when the controller gave its clock).
  std::chrono::system_clock::time_point ReadAt;
  // Why no reading was had: its exit code, message and reason key; empty when the controller
  // answered.
  std::optional<TFailure> Failure;
  bool Read = false;  // the values below were read (the connection was made)
  std::string DeviceName;
  std::string UsbSerial;
  TJson Clock = nullptr;  // as status gives it
  std::string ClockLine;
  std::optional<std::chrono::milliseconds> Drift;  // the controller's clock minus the PC's
  TDeviceStatus Status;
  TSettings Settings;
  TDeviceTime DeviceClock;
  std::int32_t TvState = -1;  // a TTvPowerState, or not read
  TTvSchedule Schedule;
  TTvVerdict Verdict = TTvVerdict::NotRead;

  bool Up() const { return !Failure.has_value(); }
  // 0 healthy; 1 the controller did not answer; 3 the port could not be opened; 4 the
  // television is not in its scheduled state after the grace time or did not answer the
  // controller.
  int ExitCode() const;
};

// Reads the controller of a session that connected, or tells the connection's failure.
THealthReading ReadHealth(TConnection* Session, const std::optional<TFailure>& ConnectFailure,
                          const THealthOptions& Options);

// The reading as --json gives it: every value, null where none was read.
TJson HealthJson(const THealthReading& Reading);
// The reading as one line a person reads: "Lobby: TV off, schedule says on since 07:00;
// controller clock +2 s".
std::string HealthLine(const THealthReading& Reading);
// The reading in the text format of metrics collectors, every name with its help and type,
// labelled with the port as given.
std::string HealthMetrics(const THealthReading& Reading);
// A label value as the text format writes it between its quotes.
std::string MetricLabelValue(const std::string& Value);

// The command: reads, writes the metrics where asked, and reports with the reading's exit code.
TOutcome HealthCommand(TConnection* Session, const std::optional<TFailure>& ConnectFailure,
                       const THealthOptions& Options);

}  // namespace qev::cli
