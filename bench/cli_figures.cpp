#include "cli_figures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "sim/device_simulator.h"

namespace qev::bench {

namespace {

// The floor of the first row whose figure starts with Prefix; 0 when there is none.
double FloorOf(const std::vector<TRow>& Rows, const std::string& Prefix) {
  for (const TRow& r : Rows) {
    if (r.Figure.rfind(Prefix, 0) == 0) return r.Floor;
  }
  return 0;
}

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

}  // namespace

std::vector<TRow> MeasureCli(const TCliOptions& Options, const std::vector<TRow>& Link) {
  sim::TDeviceSimulator device;
  sim::TFaults paced;
  paced.Paced = true;
  device.SetFaults(paced);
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
  const auto timed = [&](std::vector<std::string> Args, TSamples& Samples, int& Failures) {
    std::vector<std::string> all = base;
    all.insert(all.end(), Args.begin(), Args.end());
    const auto start = TSteady::now();
    if (RunQuietly(all)) {
      Samples.Values.push_back(Ms(TSteady::now() - start));
    } else {
      ++Failures;
    }
  };

  TSamples status, oneDay, week, nothing;
  int statusFailures = 0, oneDayFailures = 0, weekFailures = 0, nothingFailures = 0;
  int setupFailures = RunQuietly({base[0], base[1], base[2], "apply", profiles[0]}) ? 0 : 1;
  for (int run = 0; run < Options.Runs; ++run) {
    timed({"status"}, status, statusFailures);
    // Each apply changes Monday from the other profile's value; then the same again changes
    // nothing.
    timed({"apply", profiles[(run + 1) % 2]}, oneDay, oneDayFailures);
    timed({"apply", profiles[(run + 1) % 2]}, nothing, nothingFailures);
    // Every day differs from the other week profile, and from the one-day profiles.
    timed({"apply", profiles[2 + run % 2]}, week, weekFailures);
  }
  // Back to the one-day profiles' week for the next run of the bench.
  setupFailures += RunQuietly({base[0], base[1], base[2], "apply", profiles[0]}) ? 0 : 1;
  for (const std::string& p : profiles) std::remove(p.c_str());
  rmdir(folder);

  const auto oldOf = [&Link](const std::string& Prefix) {
    for (const TRow& r : Link) {
      if (r.Figure.rfind(Prefix, 0) == 0) return r.OldFloor.value_or(r.Floor);
    }
    return 0.0;
  };
  const double chain = FloorOf(Link, "Connection chain");
  const double day = FloorOf(Link, "`WriteOnOffTime`") + FloorOf(Link, "`ReadOnOffTime`");
  const double oldChain = oldOf("Connection chain");
  const double oldDay = oldOf("`WriteOnOffTime`") + oldOf("`ReadOnOffTime`");
  const std::string start = "the program's start and exit";
  return {
      Figure("`qevctl status`", status, statusFailures, chain, oldChain,
             "the connection chain; " + start),
      Figure("`qevctl apply`, one day changed", oneDay, oneDayFailures + setupFailures,
             2 * chain + day, 2 * oldChain + oldDay + 10,
             "the chain, the day's write and read-back, and the chain again for the read-back of "
             "every setting; " +
                 start),
      Figure("`qevctl apply`, the whole week changed", week, weekFailures, 2 * chain + 7 * day,
             2 * oldChain + 7 * oldDay + 10,
             "the chain, seven writes and read-backs, and the chain again; " + start),
      Figure("`qevctl apply`, nothing changed", nothing, nothingFailures, chain, oldChain,
             "the connection chain, then a comparison; " + start),
  };
}

}  // namespace qev::bench
