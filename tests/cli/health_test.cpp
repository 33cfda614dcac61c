// qevctl health as a monitor runs it: the program against the device simulator, whose clock is
// set to a chosen moment of its week, read as JSON, as its one line, as metrics checked by the
// metrics collector's own tool, and by its exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"

namespace qev::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 7 * kDay;

// Mon..Fri on at 07:00, off at 23:00; the weekend dark.
std::array<TScheduleDay, 7> Office() {
  std::array<TScheduleDay, 7> week{};
  for (std::uint8_t d = 0; d < 7; ++d) {
    week[d].DayOfWeek = d;
    if (d == 0 || d == 6) continue;
    week[d].Times() = {support::At(7, 0), support::At(23, 0)};
  }
  return week;
}

// The offset that makes the simulator's clock (the PC's local time plus the offset) read the
// given second of the week (0 = Sunday 00:00:00) now.
std::chrono::milliseconds OffsetTo(std::int64_t WeekSecond) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const std::int64_t nowSecond = tm.tm_wday * kDay + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  const auto intoSecond = std::chrono::duration_cast<std::chrono::milliseconds>(
      now.time_since_epoch() % std::chrono::seconds(1));
  // Half a second into the chosen second, so that the reading a moment later still falls in it.
  return std::chrono::seconds(WeekSecond - nowSecond) - intoSecond + 500ms;
}

std::int64_t At(int Day, int Hour, int Minute) { return Day * kDay + Hour * 3600 + Minute * 60; }

class THealth : public ::testing::Test {
 protected:
  void SetUp() override {
    Device.Update([](sim::TDeviceModel& m) { m.Schedule = Office(); });
  }

  // Puts the simulated controller at a moment of its week with the television in TvState.
  void Set(std::int64_t WeekSecond, std::uint8_t TvState) {
    Device.Update([&](sim::TDeviceModel& m) {
      m.ClockOffset = OffsetTo(WeekSecond);
      m.TvPowerState = TvState;
    });
  }

  TRunResult Health(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), {"--port", Device.Path(), "health"});
    return RunProgram(QEVCTL_PROGRAM, Arguments);
  }

  static json Json(const TRunResult& Run) { return json::parse(Run.Out, nullptr, false); }

  static std::string Folder() {
    static const std::string folder = [] {
      std::string path = ::testing::TempDir() + "qevctl-health-XXXXXX";
      return std::string(mkdtemp(path.data())) + "/";
    }();
    return folder;
  }

  // promtool's verdict on a metrics text: its exit code and what it said.
  static TRunResult Promtool(const std::string& Metrics) {
    const std::string file = Folder() + "check.prom";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << Metrics;
    return RunProgram("/bin/sh", {"-c", std::string(QEV_PROMTOOL) + " check metrics < " + file});
  }

  sim::TDeviceSimulator Device;
};

TEST_F(THealth, EachStateOfTheDisplayHasItsVerdictLineAndExitCode) {
  struct TCase {
    std::string Name;
    std::int64_t Now;
    std::uint8_t Tv;
    std::uint8_t WorkMode;
    int Exit;
    const char* Verdict;
    json Expected;
    std::string Line;  // after "Lobby: "
  };
  const std::vector<TCase> cases = {
      {"on time", At(3, 12, 0), tvOn, 0, 0, "healthy", "on",
       "TV on, schedule says on since 07:00; controller clock "},
      {"dark in on time", At(3, 12, 0), tvOff, 0, 4, "mismatch", "on",
       "TV off, schedule says on since 07:00; controller clock "},
      {"deliberate off time", At(3, 23, 30), tvOff, 0, 0, "healthy", "off",
       "TV off, schedule says off since 23:00"},
      {"on in off time", At(3, 23, 30), tvOn, 0, 4, "mismatch", "off", "TV on, schedule says off"},
      {"switching in the grace", At(3, 7, 2), tvSwitchingOn, 0, 0, "healthy", "on",
       "TV switching on, schedule says on since 07:00 (within the 600 s grace)"},
      {"still off in the grace", At(3, 7, 2), tvOff, 0, 0, "healthy", "on", "TV off"},
      {"stuck switching after the grace", At(3, 7, 30), tvSwitchingOn, 0, 4, "mismatch", "on",
       "TV switching on"},
      // Monday morning looks back over the weekend to Friday's off time.
      {"week wrap", At(1, 6, 0), tvOff, 0, 0, "healthy", "off",
       "TV off, schedule says off since fri 23:00"},
      {"television silent", At(3, 12, 0), tvNoAnswer, 0, 4, "tv_no_answer", "on",
       "TV did not answer the controller, schedule says on"},
      {"command mode", At(3, 12, 0), tvOff, 1, 0, "healthy", nullptr,
       "TV off, command mode: the player switches the television"},
  };
  for (const TCase& c : cases) {
    Set(c.Now, c.Tv);
    Device.Update([&](sim::TDeviceModel& m) { m.WorkMode = c.WorkMode; });
    const TRunResult line = Health({"--name", "Lobby"});
    EXPECT_EQ(line.ExitCode, c.Exit) << c.Name << ": " << line.Err;
    EXPECT_THAT(line.Out, ::testing::StartsWith("Lobby: " + c.Line)) << c.Name;
    EXPECT_EQ(line.Out.find('\n'), line.Out.size() - 1) << c.Name << ": one line";
    if (c.Exit != 0) {
      EXPECT_THAT(line.Err, ::testing::StartsWith("qevctl: the television")) << c.Name;
    }
    const TRunResult run = Health({"--json"});
    const json reading = Json(run);
    ASSERT_FALSE(reading.is_discarded()) << c.Name << ": " << run.Out;
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Name;
    EXPECT_EQ(reading["exit_code"], c.Exit) << c.Name;
    EXPECT_EQ(reading["up"], true) << c.Name;
    EXPECT_EQ(reading["verdict"], c.Verdict) << c.Name;
    EXPECT_EQ(reading["expected"], c.Expected) << c.Name;
    EXPECT_EQ(reading["work_mode"], c.WorkMode == 0 ? "autonomous" : "command") << c.Name;
    EXPECT_EQ(reading["mismatch"], std::string(c.Verdict) == "mismatch") << c.Name;
  }
}

TEST_F(THealth, TheJsonReadingHoldsEveryValue) {
  Set(At(1, 6, 0), tvOff);
  const TRunResult run = Health({"--json", "--grace", "120"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const json reading = Json(run);
  for (const char* key : {"port",
                          "name",
                          "up",
                          "exit_code",
                          "verdict",
                          "error",
                          "read_at",
                          "read_timestamp",
                          "device_name",
                          "usb_serial",
                          "clock",
                          "player",
                          "work_mode",
                          "cec",
                          "schedule",
                          "tv_power",
                          "grace_seconds",
                          "expected",
                          "no_expectation",
                          "last_switch",
                          "next_switch",
                          "in_grace",
                          "mismatch"}) {
    EXPECT_TRUE(reading.contains(key)) << key;
  }
  EXPECT_EQ(reading["port"], Device.Path());
  EXPECT_EQ(reading["name"], Device.Path());
  EXPECT_EQ(reading["device_name"], "QEV CEC RTC 0105");
  EXPECT_EQ(reading["tv_power"], "off");
  EXPECT_EQ(reading["grace_seconds"], 120);
  EXPECT_EQ(reading["clock"]["day"], "mon");
  EXPECT_EQ(reading["schedule"]["mon"]["on"], "07:00:00");
  EXPECT_EQ(reading["last_switch"], (json{{"day", "fri"},
                                          {"time", "23:00:00"},
                                          {"to", "off"},
                                          {"seconds_ago", 2 * kDay + 7 * 3600}}));
  EXPECT_EQ(reading["next_switch"]["day"], "mon");
  EXPECT_EQ(reading["next_switch"]["seconds_until"], 3600);
  // The next switch, in the PC's time: an hour after the reading.
  EXPECT_NEAR(
      reading["next_switch"]["timestamp"].get<double>() - reading["read_timestamp"].get<double>(),
      3600, 1);
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(reading["read_timestamp"].get<double>(), now, 60);

  // The line gives the same drift, signed; read by a second run, it may have crossed into the
  // next second of one clock and not of the other.
  const TRunResult line = Health({});
  const auto drift = reading["clock"]["drift_seconds"].get<std::int64_t>();
  std::smatch shown;
  ASSERT_TRUE(
      std::regex_search(line.Out, shown, std::regex("; controller clock ([+-])(\\d+) s\n$")))
      << line.Out;
  const std::int64_t lineDrift = (shown[1] == "-" ? -1 : 1) * std::stoll(shown[2]);
  EXPECT_NEAR(lineDrift, drift, 1) << line.Out;

  // An empty week: nothing expected, nothing next.
  Device.Update([](sim::TDeviceModel& m) { m.Schedule = {}; });
  const json empty = Json(Health({"--json"}));
  EXPECT_EQ(empty["exit_code"], 0);
  EXPECT_EQ(empty["no_expectation"], "empty_week");
  EXPECT_EQ(empty["expected"], nullptr);
  EXPECT_EQ(empty["next_switch"], nullptr);
}

// A controller that does not answer and a port that is not there are told apart, by the exit
// code, the reason and the line; the JSON still holds every key.
TEST_F(THealth, ASilentControllerAndAMissingPortAreToldApart) {
  sim::TFaults silent;
  silent.Silent = true;
  Device.SetFaults(silent);
  struct TCase {
    std::vector<std::string> Port;
    int Exit;
    const char* Reason;
    const char* Line;
  };
  for (const TCase& c : std::vector<TCase>{
           {{"--port", Device.Path()}, 1, "no_answer", "the controller did not answer"},
           {{"--port", Folder() + "no-such-port"}, 3, "not_found", "the port could not be opened"},
       }) {
    std::vector<std::string> arguments = c.Port;
    arguments.insert(arguments.end(), {"--timeout", "3", "health", "--json", "--name", "Lobby"});
    const TRunResult run = RunProgram(QEVCTL_PROGRAM, arguments);
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Err;
    const json reading = Json(run);
    EXPECT_EQ(reading["up"], false);
    EXPECT_EQ(reading["error"]["reason"], c.Reason);
    EXPECT_EQ(reading["error"]["exit_code"], c.Exit);
    EXPECT_EQ(reading["tv_power"], nullptr);
    EXPECT_TRUE(reading.contains("schedule"));
    arguments.erase(arguments.end() - 3);  // --json
    const TRunResult line = RunProgram(QEVCTL_PROGRAM, arguments);
    EXPECT_THAT(line.Out, ::testing::StartsWith(std::string("Lobby: ") + c.Line)) << line.Out;
  }
}

// The metrics file as the collector reads it: replaced whole, readable by others, accepted by
// the collector's own check in each case, and written also when the reading failed.
TEST_F(THealth, MetricsAreWrittenWholeAndAcceptedByPromtool) {
  const std::string file = Folder() + "qev-lobby.prom";
  std::ofstream(file) << "stale\n";
  chmod(file.c_str(), 0600);
  struct TCase {
    std::string Name;
    std::int64_t Now;
    std::uint8_t Tv;
    bool Silent;
    std::vector<std::string> Has;
    std::vector<std::string> HasNot;
  };
  const std::string port = "{port=\"" + Device.Path() + "\"";
  const std::vector<TCase> cases = {
      {"on time",
       At(3, 12, 0),
       tvOn,
       false,
       {"qev_up" + port + "} 1\n", "qev_tv_state" + port + ",state=\"on\"} 1\n",
        "qev_tv_state" + port + ",state=\"off\"} 0\n", "qev_tv_expected_on" + port + "} 1\n",
        "qev_tv_schedule_mismatch" + port + "} 0\n",
        "qev_info" + port + ",device=\"QEV CEC RTC 0105\",usb_serial=\"\"} 1\n",
        "qev_player_on" + port + "} 1\n", "# TYPE qev_clock_drift_seconds gauge\n",
        "# HELP qev_next_switch_timestamp_seconds ", "qev_read_timestamp_seconds" + port + "} "},
       {"qev_read_error"}},
      {"off time",
       At(3, 23, 30),
       tvOff,
       false,
       {"qev_up" + port + "} 1\n", "qev_tv_expected_on" + port + "} 0\n",
        "qev_tv_schedule_mismatch" + port + "} 0\n", "qev_tv_state" + port + ",state=\"off\"} 1\n"},
       {"qev_read_error"}},
      {"silent controller",
       At(3, 12, 0),
       tvOn,
       true,
       {"qev_up" + port + "} 0\n", "qev_read_error" + port + ",reason=\"no_answer\"} 1\n",
        "qev_read_timestamp_seconds" + port + "} "},
       {"qev_tv_state", "qev_info"}},
  };
  for (const TCase& c : cases) {
    Set(c.Now, c.Tv);
    sim::TFaults faults;
    faults.Silent = c.Silent;
    Device.SetFaults(faults);
    const TRunResult run = RunProgram(QEVCTL_PROGRAM, {"--port", Device.Path(), "--timeout", "3",
                                                       "health", "--prometheus", file});
    EXPECT_EQ(run.ExitCode, c.Silent ? 1 : 0) << c.Name << ": " << run.Err;
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    for (const std::string& has : c.Has)
      EXPECT_THAT(text.str(), ::testing::HasSubstr(has)) << c.Name;
    for (const std::string& hasNot : c.HasNot) {
      EXPECT_THAT(text.str(), ::testing::Not(::testing::HasSubstr(hasNot))) << c.Name;
    }
    const TRunResult check = Promtool(text.str());
    EXPECT_EQ(check.ExitCode, 0) << c.Name << ": " << check.Out << check.Err << text.str();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.Name;
    // Nothing left beside it: the temporary file took the name.
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos)
          << c.Name << ": " << entry.path();
    }
    // The same metrics on stdout.
    const TRunResult out = RunProgram(
        QEVCTL_PROGRAM, {"--port", Device.Path(), "--timeout", "3", "health", "--prometheus", "-"});
    EXPECT_THAT(out.Out, ::testing::HasSubstr(c.Has.front())) << c.Name;
    EXPECT_EQ(Promtool(out.Out).ExitCode, 0) << c.Name;
  }
}

// A port whose name holds the characters the text format escapes: the label keeps the name,
// escaped, and the check still accepts it.
TEST_F(THealth, APortNameIsEscapedInItsLabel) {
  const std::string link = Folder() + "lobby \"east\\1\"";
  ASSERT_EQ(symlink(Device.Path().c_str(), link.c_str()), 0);
  Set(At(3, 12, 0), tvOn);
  const TRunResult run =
      RunProgram(QEVCTL_PROGRAM, {"--port", link, "health", "--prometheus", "-"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Out,
              ::testing::HasSubstr("qev_up{port=\"" + Folder() + "lobby \\\"east\\\\1\\\"\"} 1\n"));
  const TRunResult check = Promtool(run.Out);
  EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
  unlink(link.c_str());
}

TEST_F(THealth, BadOptionsAreRefusedBeforeAnyPortIsOpened) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--grace", "-1"},
                                             {"--grace", "ten"},
                                             {"--grace", "86401"},
                                             {"--prometheus", ""},
                                             {"--json", "--prometheus", "-"}}) {
    const TRunResult run = Health(arguments);
    EXPECT_EQ(run.ExitCode, 2) << arguments[0] << ": " << run.Err;
  }
  EXPECT_TRUE(Device.Requests().empty());
  const TRunResult help = RunProgram(QEVCTL_PROGRAM, {"help", "health"});
  for (const char* shown : {"--grace", "--prometheus", "0 healthy", "4 the television"}) {
    EXPECT_THAT(help.Out, ::testing::HasSubstr(shown));
  }
}

}  // namespace
}  // namespace qev::test
