#include "cli_figures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol/packets.h"
#include "sim/device_simulator.h"

namespace qev::bench {

namespace {

// Monday powers on at MondayOn, the other days at Others.
std::string Profile(const char* MondayOn, const char* Others = "07:00:00") {
  std::string days;
  for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
    const std::string on = std::string(day) == "mon" ? MondayOn : Others;
    days += std::string(days.empty() ? "" : ", ") + "\"" + day + "\": {\"on\": \"" + on +
            "\", \"off\": \"23:00:00\"}";
  }
  return "{\"format\": \"qev-profile\", \"version\": 1, \"cec\": {\"logical_address\": 4, "
         "\"hdmi_input\": 2}, \"schedule\": {" +
         days + "}}";
}

// The gap floors ("Old floor") price each read with the 50 ms quiet gap after its last byte
// and each post with a 10 ms look into the mailbox: what ending a read at its frame's end byte
// and waking the worker on the post save.
constexpr double kOldIntervalMs = 50.0;
constexpr double kOldPollMs = 10.0;

// The transaction row of the link figures that each request code's exchange has.
const std::map<std::uint8_t, std::string>& TransactionOfCode() {
  static const std::map<std::uint8_t, std::string> kNames = {
      {cmdPing, "Ping"},
      {cmdGetDeviceId, "ReadDeviceId"},
      {cmdGetDeviceStatus, "ReadDeviceStatus"},
      {cmdGetCecParams, "ReadCecParams"},
      {cmdGetCurrentTime, "ReadCurrentTime"},
      {cmdGetOnOffTime, "ReadOnOffTime"},
      {cmdGetTvPowerState, "ReadTvPowerState"},
      {cmdSetCurrentTime, "WriteCurrentTime"},
      {cmdSetCecParams, "WriteCecParams"},
      {cmdSetOnOffTime, "WriteOnOffTime"},
      {cmdSetTvPower, "WriteTvPower"}};
  return kNames;
}

// What one run put on the wire, as the simulator received it, and the floors of those exchanges.
struct TWire {
  int Exchanges = 0;
  int Unknown = 0;  // requests with no measured transaction: the floor cannot be made
  // Each exchange's floor and gap floor, in the order they were made.
  std::vector<double> Floors;
  std::vector<double> OldFloors;
  std::set<int> DaysWritten;
  std::set<int> DaysReadBack;               // days read right after their own write
  bool Unequal = false;                     // another run of the same figure made other exchanges
  sim::TDeviceSimulator::TWireBytes Bytes;  // on the line each way
};

TWire WireOf(const std::vector<std::vector<std::uint8_t>>& Requests,
             const std::vector<TRow>& Link) {
  TWire w;
  const std::vector<std::uint8_t>* last = nullptr;
  for (const std::vector<std::uint8_t>& r : Requests) {
    if (r.empty()) continue;
    ++w.Exchanges;
    const auto name = TransactionOfCode().find(r[0]);
    const TRow* row = nullptr;
    if (name != TransactionOfCode().end()) {
      for (const TRow& l : Link) {
        if (l.Figure.rfind("`" + name->second + "`", 0) == 0) row = &l;
      }
    }
    if (row == nullptr) {
      ++w.Unknown;
      continue;
    }
    const bool write = r[0] == cmdSetOnOffTime || r[0] == cmdSetCecParams ||
                       r[0] == cmdSetCurrentTime || r[0] == cmdSetTvPower;
    w.Floors.push_back(row->Floor);
    w.OldFloors.push_back(row->OldFloor.value_or(row->Floor + kOldIntervalMs) +
                          (r[0] == cmdPing || write ? kOldPollMs : 0.0));
    if (r[0] == cmdSetOnOffTime && r.size() > 1) w.DaysWritten.insert(r[1]);
    if (r[0] == cmdGetOnOffTime && r.size() > 1 && last != nullptr && last->size() > 1 &&
        (*last)[0] == cmdSetOnOffTime && (*last)[1] == r[1]) {
      w.DaysReadBack.insert(r[1]);
    }
    last = &r;
  }
  return w;
}

TRow Figure(const std::string& Name, const TSamples& Samples, int Failures, double Floor,
            double OldFloor, const std::string& Gap) {
  TRow row;
  row.Figure = Name + ", " + std::to_string(Samples.Values.size()) + " runs";
  row.Unit = "ms";
  row.Failed = Samples.Empty() || Failures > 0 || Floor <= 0;
  row.Median = Samples.Median();
  row.Worst = Samples.Worst();
  row.Floor = Floor;
  row.OldFloor = OldFloor;
  row.Gap = row.Failed ? std::to_string(Failures) + " runs failed" : Gap;
  return row;
}

// A command's row: its floor is that of the Needed exchanges its runs put on the wire (Cost
// says which); a run that put other exchanges on the wire, or fails Check, fails the row.
TRow CliRow(const std::map<const TSamples*, TWire>& Wires, const std::string& Name,
            const TSamples& Samples, int Failures, int Needed, const std::string& Cost,
            std::string Check) {
  const TWire w = Wires.count(&Samples) > 0 ? Wires.at(&Samples) : TWire{};
  const auto needed = static_cast<std::size_t>(std::max(Needed, 0));
  double floor = 0;
  double oldFloor = 0;
  for (std::size_t i = 0; i < std::min(needed, w.Floors.size()); ++i) {
    floor += w.Floors[i];
    oldFloor += w.OldFloors[i];
  }
  char exchanges[160];
  std::snprintf(exchanges, sizeof(exchanges), "floor: the %d exchanges it needs (%s)", Needed,
                Cost.c_str());
  TRow r = Figure(Name, Samples, Failures, w.Unknown > 0 ? 0 : floor, oldFloor,
                  std::string(exchanges) + "; the program's start and exit");
  if (Check.empty() && w.Exchanges != Needed) {
    Check = std::to_string(w.Exchanges) + " exchanges on the wire, where the command needs " +
            std::to_string(Needed);
  }
  if (!r.Failed && w.Unequal) {
    r.Failed = true;
    r.Gap = "the runs made different exchanges";
  } else if (!r.Failed && !Check.empty()) {
    r.Failed = true;
    r.Gap = Check;
  }
  return r;
}

}  // namespace

std::vector<TRow> MeasureCli(const TCliOptions& Options, const std::vector<TRow>& Link) {
  sim::TDeviceSimulator device;
  PaceReplies(device);
  char folder[] = "/tmp/qev-bench-cli-XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  const std::string profiles[4] = {std::string(folder) + "/a.json", std::string(folder) + "/b.json",
                                   std::string(folder) + "/week-a.json",
                                   std::string(folder) + "/week-b.json"};
  std::ofstream(profiles[0]) << Profile("07:00:00");
  std::ofstream(profiles[1]) << Profile("08:00:00");
  std::ofstream(profiles[2]) << Profile("06:00:00", "06:00:00");
  std::ofstream(profiles[3]) << Profile("09:00:00", "09:00:00");
  const std::vector<std::string> base = {Options.Program, "--port", device.Path()};
  // The first run's exchanges as the simulator received them, for every run of the figure: a
  // later run that made others is told.
  std::map<const TSamples*, TWire> wires;
  const auto timed = [&](std::vector<std::string> Args, TSamples& Samples, int& Failures) {
    std::vector<std::string> all = base;
    all.insert(all.end(), Args.begin(), Args.end());
    device.ClearRequests();
    const auto start = TSteady::now();
    if (RunQuietly(all)) {
      Samples.Values.push_back(Ms(TSteady::now() - start));
      TWire w = WireOf(device.Requests(), Link);
      w.Bytes = device.WireBytes();
      if (wires.count(&Samples) == 0) {
        wires[&Samples] = w;
      } else if (wires[&Samples].Exchanges != w.Exchanges ||
                 wires[&Samples].DaysWritten != w.DaysWritten) {
        wires[&Samples].Unequal = true;
      }
    } else {
      ++Failures;
    }
  };

  TSamples status, oneDay, week, nothing, health, sync;
  int statusFailures = 0, oneDayFailures = 0, weekFailures = 0, nothingFailures = 0,
      healthFailures = 0, syncFailures = 0;
  const std::string metrics = std::string(folder) + "/qev-bench.prom";
  int setupFailures = RunQuietly({base[0], base[1], base[2], "apply", profiles[0]}) ? 0 : 1;
  for (int run = 0; run < Options.Runs; ++run) {
    timed({"status"}, status, statusFailures);
    // A grace of a day: whatever the hour, the reading is healthy and exits 0; its work is the
    // same whatever its verdict.
    timed({"health", "--grace", "86400", "--prometheus", metrics}, health, healthFailures);
    timed({"sync-time"}, sync, syncFailures);
    // Each apply changes Monday from the other profile's value; then the same again changes
    // nothing.
    timed({"apply", profiles[(run + 1) % 2]}, oneDay, oneDayFailures);
    timed({"apply", profiles[(run + 1) % 2]}, nothing, nothingFailures);
    // Every day differs from the other week profile, and from the one-day profiles.
    timed({"apply", profiles[2 + run % 2]}, week, weekFailures);
    // Back to the one-day profile just applied, so that the next run's one-day apply changes
    // Monday alone and not the whole week again.
    setupFailures +=
        RunQuietly({base[0], base[1], base[2], "apply", profiles[(run + 1) % 2]}) ? 0 : 1;
  }
  // Back to the one-day profiles' week for the next run of the bench.
  setupFailures += RunQuietly({base[0], base[1], base[2], "apply", profiles[0]}) ? 0 : 1;
  for (const std::string& p : profiles) std::remove(p.c_str());
  std::remove(metrics.c_str());
  rmdir(folder);

  // Each figure's floor is that of the exchanges its command needs: the connection chain (as
  // status makes it), then a write and its read-back for each day written or the clock set. A run
  // that put more on the wire fails its row.
  const int chain = wires[&status].Exchanges;
  const auto row = [&wires](const std::string& Name, const TSamples& Samples, int Failures,
                            int Needed, const std::string& Cost, std::string Check) {
    return CliRow(wires, Name, Samples, Failures, Needed, Cost, std::move(Check));
  };
  const TWire& weekWire = wires[&week];
  std::string weekCheck;
  if (weekWire.DaysWritten.size() != 7 || weekWire.DaysReadBack.size() != 7) {
    weekCheck = "the run wrote " + std::to_string(weekWire.DaysWritten.size()) + " days and read " +
                std::to_string(weekWire.DaysReadBack.size()) + " back, not seven";
  }
  const TWire& dayWire = wires[&oneDay];
  std::string dayCheck;
  if (dayWire.DaysWritten.size() != 1) {
    dayCheck = "the run wrote " + std::to_string(dayWire.DaysWritten.size()) + " days, not one";
  }
  return {
      row("`qevctl status`", status, statusFailures, chain, "the connection chain", ""),
      row("`qevctl health --prometheus FILE`", health, healthFailures, chain + 1,
          "the connection chain and the television's state; " +
              std::to_string(wires[&health].Bytes.FromTool) + " bytes to the controller, " +
              std::to_string(wires[&health].Bytes.ToTool) + " back",
          ""),
      row("`qevctl sync-time`", sync, syncFailures, chain + 2,
          "the chain, the clock's write and its read-back", ""),
      row("`qevctl apply`, one day changed", oneDay, oneDayFailures + setupFailures, chain + 2,
          "the chain, the day's write and its read-back", dayCheck),
      row("`qevctl apply`, the whole week changed", week, weekFailures, chain + 14,
          "the chain, seven writes and their read-backs", weekCheck),
      row("`qevctl apply`, nothing changed", nothing, nothingFailures, chain,
          "the connection chain, then a comparison", ""),
  };
}

}  // namespace qev::bench
