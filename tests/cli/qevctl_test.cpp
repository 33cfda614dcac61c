// qevctl as a user runs it: the program itself against the device simulator on a
// pseudo-terminal, its output read back (JSON parsed), its exit codes, and what reached the
// device.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "link/com_port.h"
#include "link/port_info.h"
#include "link/port_list.h"
#include "profile/settings.h"
#include "protocol/frame.h"
#include "protocol/packets.h"
#include "run_program.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "support/foreign_terminal.h"
#include "support/pty.h"

namespace qev::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

bool IsWrite(const std::vector<std::uint8_t>& Request) {
  const std::uint8_t code = Request.empty() ? 0 : Request[0];
  return code == cmdSetOnOffTime || code == cmdSetCecParams || code == cmdSetCurrentTime ||
         code == cmdSetTvPower;
}

// A day on at OnHour:00 and off at OffHour:00; an hour of -1 is a time not used.
TScheduleDay Day(int OnHour, int OffHour) {
  const auto time = [](int Hour) { return Hour >= 0 ? support::At(Hour, 0) : TSwitchTime{}; };
  return support::Day(0, {time(OnHour), time(OffHour)});
}

class TQevctl : public ::testing::Test {
 protected:
  TRunResult Qevctl(std::vector<std::string> Arguments, bool OnDevice = true) {
    if (OnDevice) Arguments.insert(Arguments.begin(), {"--port", Device.Path()});
    return RunProgram(QEVCTL_PROGRAM, Arguments);
  }

  static json Json(const TRunResult& Run) { return json::parse(Run.Out, nullptr, false); }

  // A failure as scripts meet it: its exit code, one JSON document on stdout that carries the
  // same code and says Said, and the message on stderr with the program's prefix and no raw
  // control character.
  static void ExpectFailure(const TRunResult& Run, int Code, const std::string& Said,
                            const std::string& Name) {
    EXPECT_EQ(Run.ExitCode, Code) << Name << ": " << Run.Err;
    const json error = Json(Run);
    ASSERT_FALSE(error.is_discarded()) << Name << ": stdout is not JSON: " << Run.Out;
    EXPECT_EQ(error["error"]["exit_code"], Code) << Name;
    EXPECT_THAT(error["error"]["message"].get<std::string>(), ::testing::HasSubstr(Said)) << Name;
    EXPECT_EQ(Run.Err.rfind("qevctl: ", 0), 0u) << Name << ": " << Run.Err;
    for (const char c : Run.Err) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << Name << ": " << Run.Err;
    }
  }

  std::size_t Writes() {
    std::size_t count = 0;
    for (const auto& request : Device.Requests()) count += IsWrite(request) ? 1 : 0;
    return count;
  }

  // A folder of this test program's own, since other programs share the temporary folder.
  static std::string Folder() {
    static const std::string folder = [] {
      std::string path = ::testing::TempDir() + "qevctl-test-XXXXXX";
      return std::string(mkdtemp(path.data())) + "/";
    }();
    return folder;
  }

  static std::string File(const std::string& Name, const std::string& Text) {
    const std::string path = Folder() + Name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Text;
    return path;
  }

  sim::TDeviceSimulator Device;
};

TEST_F(TQevctl, StatusReadsEverySettingAsJsonAndAsLines) {
  Device.Update([](sim::TDeviceModel& m) {
    m.Schedule[1] = Day(7, 23);
    m.LogicalAddress = 5;
    m.HdmiInput = 3;
    m.ClockOffset = 30s;
  });
  const TRunResult run = Qevctl({"--json", "status"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const json status = Json(run);
  EXPECT_EQ(status["port"], Device.Path());
  EXPECT_EQ(status["device_name"], "QEV CEC RTC 0105");
  EXPECT_EQ(status["cec"], (json{{"logical_address", 5}, {"hdmi_input", 3}}));
  EXPECT_EQ(status["schedule"]["mon"], (json{{"on", "07:00:00"}, {"off", "23:00:00"}}));
  EXPECT_EQ(status["schedule"]["tue"], (json{{"on", nullptr}, {"off", nullptr}}));
  EXPECT_EQ(status["schedule"].size(), 7u);
  EXPECT_EQ(status["player"], "on");
  EXPECT_EQ(status["work_mode"], "autonomous");
  EXPECT_NEAR(status["clock"]["drift_seconds"].get<int>(), 30, 2);
  EXPECT_EQ(status["clock"]["drifts"], true);

  const TRunResult lines = Qevctl({"status"});
  ASSERT_EQ(lines.ExitCode, 0) << lines.Err;
  EXPECT_THAT(lines.Out, ::testing::HasSubstr("device: QEV CEC RTC 0105\n"));
  EXPECT_THAT(lines.Out, ::testing::HasSubstr("mon: on 07:00:00, off 23:00:00\n"));
  EXPECT_THAT(lines.Out, ::testing::HasSubstr("CEC logical address: 5 (5)\n"));
  EXPECT_EQ(Writes(), 0u);
}

TEST_F(TQevctl, SettingCommandsReachTheDeviceAndReportWhatChanged) {
  TRunResult run = Qevctl({"--json", "set-day", "wed", "7:15", "-"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], true);
  EXPECT_EQ(Json(run)["changes"][0]["item"], "wed");
  EXPECT_EQ(Device.Model().Schedule[3].Times(), (TDayTimes{support::At(7, 15), {}}));
  // The window's Russian day names name the same day; the same value again writes nothing.
  Device.ClearRequests();
  run = Qevctl({"--json", "set-day", "Ср", "07:15:00", "-"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], false);
  EXPECT_EQ(Writes(), 0u);

  run = Qevctl({"set-week", "8:00", "22:30"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  for (const auto& day : Device.Model().Schedule) {
    EXPECT_EQ(day.Times(), (TDayTimes{support::At(8, 0), support::At(22, 30)}));
  }
  run = Qevctl({"set-cec", "b", "6"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Device.Model().LogicalAddress, 0xB);
  EXPECT_EQ(Device.Model().HdmiInput, 6);

  run = Qevctl({"tv", "on"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  run = Qevctl({"--json", "tv", "status"});
  EXPECT_THAT(run.ExitCode, ::testing::AnyOf(0, 6)) << run.Err;
  EXPECT_THAT(Json(run)["tv_power"].get<std::string>(), ::testing::AnyOf("on", "switching-on"));
}

// The television's state in English for people, as a key for scripts whatever the locale, and
// as the exit code of its own, so that scripts branch without reading.
TEST_F(TQevctl, TvStatusIsInEnglishAndItsJsonHoldsTheKeyAndItsExitCode) {
  struct TCase {
    std::uint8_t State;
    int Exit;
    const char* Key;
    const char* Line;
  };
  for (const TCase& c :
       std::vector<TCase>{{tvOn, 0, "on", "television: on\n"},
                          {tvOff, 5, "off", "television: off\n"},
                          {tvSwitchingOn, 6, "switching-on", "television: switching on\n"},
                          {tvSwitchingOff, 6, "switching-off", "television: switching off\n"}}) {
    Device.Update([&](sim::TDeviceModel& m) { m.TvPowerState = c.State; });
    TRunResult run = Qevctl({"tv", "status"});
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Key << ": " << run.Err;
    EXPECT_EQ(run.Out, c.Line);
    EXPECT_EQ(run.Err, "");
    run = Qevctl({"--json", "tv", "status"});
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Key;
    EXPECT_EQ(Json(run), json({{"tv_power", c.Key}}));
  }
}

// tv on|off --verify: exit 0 only once the television reports the state asked; the command is
// sent again after each settle time that passed without it, up to the tries.
TEST_F(TQevctl, VerifiedSwitchingEndsWhenTheTelevisionReportsTheStateAsked) {
  const auto switches = [this] {
    std::size_t count = 0;
    for (const auto& request : Device.Requests()) count += request[0] == cmdSetTvPower ? 1 : 0;
    return count;
  };
  struct TCase {
    std::string Name;
    std::string Action;
    std::uint8_t Before;
    std::function<void(sim::TDeviceModel&)> Fault;
    int Exit;
    std::size_t Switches;
    const char* Said;  // in the message of a failure
  };
  const std::vector<TCase> cases = {
      {"on", "on", tvOff, [](sim::TDeviceModel&) {}, 0, 1, ""},
      {"off", "off", tvOn, [](sim::TDeviceModel&) {}, 0, 1, ""},
      {"already on", "on", tvOn, [](sim::TDeviceModel&) {}, 0, 1, ""},
      {"ignores the controller", "on", tvOff,
       [](sim::TDeviceModel& m) { m.TvIgnoresController = true; }, 4, 2, "it reports off"},
      {"cut from the mains", "off", tvOn, [](sim::TDeviceModel& m) { m.TvUnpowered = true; }, 4, 2,
       "it did not answer the controller"},
  };
  for (const TCase& c : cases) {
    Device.Update([&](sim::TDeviceModel& m) {
      m = sim::TDeviceModel{};
      m.TvPowerState = c.Before;
      c.Fault(m);
    });
    Device.ClearRequests();
    const TRunResult run =
        Qevctl({"--json", "tv", c.Action, "--verify", "--settle", "2", "--tries", "2"});
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Name << ": " << run.Err;
    EXPECT_EQ(switches(), c.Switches) << c.Name;
    const json out = Json(run);
    if (c.Exit == 0) {
      EXPECT_EQ(out["verified"], true) << c.Name;
      EXPECT_EQ(out["tv_power"], c.Action) << c.Name;
      EXPECT_EQ(out["tries"], 1) << c.Name;
    } else {
      EXPECT_THAT(out["error"]["message"].get<std::string>(), ::testing::HasSubstr(c.Said))
          << c.Name;
    }
  }
}

// A television that misses the first command and takes the second: the retry switches it.
TEST_F(TQevctl, VerifiedSwitchingSendsTheCommandAgainAfterTheSettleTime) {
  Device.Update([](sim::TDeviceModel& m) {
    m.TvPowerState = tvOff;
    m.TvIgnoresController = true;
  });
  const TRunResult run = RunProgram(
      QEVCTL_PROGRAM,
      {"--port", Device.Path(), "--json", "tv", "on", "--verify", "--settle", "3", "--tries", "3"},
      [this](int) {
        // The first command reached the television that ignored it; it listens from now on.
        // The simulator logs a request before it carries it out, so the command's arrival is
        // not yet its end: the state asked after it is, since the program asks only once the
        // command was acknowledged, which the simulator does after it has carried it out.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
          bool sent = false;
          bool asked = false;
          for (const auto& request : Device.Requests()) {
            sent |= request[0] == cmdSetTvPower;
            asked |= sent && request[0] == cmdGetTvPowerState;
          }
          if (asked) break;
          std::this_thread::sleep_for(2ms);
        }
        Device.Update([](sim::TDeviceModel& m) { m.TvIgnoresController = false; });
      });
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["tries"], 2);
  EXPECT_EQ(Device.Model().TvPowerState, tvOn);
}

TEST_F(TQevctl, VerifyOptionsGoWithASwitch) {
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{"tv", "status", "--verify"},
                                             {"tv", "on", "--settle", "5"},
                                             {"tv", "on", "--tries", "2"},
                                             {"tv", "on", "--verify", "--tries", "0"},
                                             {"tv", "on", "--verify", "--settle", "x"}}) {
    EXPECT_EQ(Qevctl(line).ExitCode, 2) << line[2];
  }
  EXPECT_TRUE(Device.Requests().empty());
}

TEST_F(TQevctl, SyncTimeSetsTheClockAndPrintsTheDriftBeforeAndAfter) {
  Device.Update([](sim::TDeviceModel& m) { m.ClockOffset = -3600s; });
  const TRunResult run = Qevctl({"--json", "sync-time"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NEAR(Json(run)["drift_before_seconds"].get<int>(), -3600, 2);
  EXPECT_NEAR(Json(run)["drift_after_seconds"].get<int>(), 0, 2);
  EXPECT_TRUE(Device.Model().LastSetClock.has_value());
}

TEST_F(TQevctl, ExportThenApplyMakesAnotherDeviceEqualAndASecondApplyChangesNothing) {
  Device.Update([](sim::TDeviceModel& m) {
    for (int d = 0; d < 7; ++d)
      m.Schedule[static_cast<std::size_t>(d)] = Day(6 + d, d == 3 ? -1 : 20);
    m.LogicalAddress = 9;
    m.HdmiInput = 2;
  });
  const std::string profile = Folder() + "exported.json";
  ASSERT_EQ(Qevctl({"export", profile}).ExitCode, 0);

  sim::TDeviceSimulator other;
  const auto apply = [&](std::vector<std::string> Extra) {
    std::vector<std::string> args{"--port", other.Path(), "--json", "apply", profile};
    args.insert(args.end(), Extra.begin(), Extra.end());
    return RunProgram(QEVCTL_PROGRAM, args);
  };
  TRunResult run = apply({"--dry-run"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], true);
  EXPECT_EQ(Json(run)["changes"].size(), 8u);  // seven days and the CEC parameters
  const json planned = Json(run);
  for (const auto& change : planned["changes"]) EXPECT_EQ(change["outcome"], "not-sent");
  for (const auto& request : other.Requests()) EXPECT_FALSE(IsWrite(request));

  run = apply({});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], true);
  const json applied = Json(run);
  for (const auto& change : applied["changes"]) EXPECT_EQ(change["outcome"], "stored");
  for (std::size_t d = 0; d < 7; ++d) {
    EXPECT_EQ(other.Model().Schedule[d].Times(), Device.Model().Schedule[d].Times()) << d;
  }
  EXPECT_EQ(other.Model().LogicalAddress, 9);
  EXPECT_EQ(other.Model().HdmiInput, 2);

  other.ClearRequests();
  run = apply({});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], false);
  EXPECT_EQ(Json(run)["changes"], json::array());
  for (const auto& request : other.Requests()) EXPECT_FALSE(IsWrite(request));
}

// Every port the machine lists comes with the same keys, whatever the system knows of it, and
// one line each in the search's order: the machine's list and descriptions as the link library
// reads them, not as the program's own JSON says.
// ports --probe, on ports this test made: each answering controller with its device name, a
// silent one and a missing one with their reasons; exit code 0 once one answered.
TEST_F(TQevctl, ProbeTellsWhichPortsAnswerAndWithWhichName) {
  sim::TDeviceSimulator second;
  second.Update([](sim::TDeviceModel& m) { m.NameBytes = {'0', '2', '0', '7'}; });
  sim::TDeviceSimulator silent;
  sim::TFaults deaf;
  deaf.Silent = true;
  silent.SetFaults(deaf);
  const std::string missing = Folder() + "no-such-port";
  TRunResult run = Qevctl({"--json", "--timeout", "3", "ports", "--probe", Device.Path(),
                           second.Path(), silent.Path(), missing},
                          false);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const json ports = Json(run)["ports"];
  ASSERT_EQ(ports.size(), 4u) << run.Out;
  struct TRow {
    std::string Port;
    bool Answers;
    json Name;
    json Reason;
  };
  const std::vector<TRow> rows = {{Device.Path(), true, "QEV CEC RTC 0105", nullptr},
                                  {second.Path(), true, "QEV CEC RTC 0207", nullptr},
                                  {silent.Path(), false, nullptr, "no_answer"},
                                  {missing, false, nullptr, "not_found"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ports[i]["port"], rows[i].Port);
    EXPECT_EQ(ports[i]["answers"], rows[i].Answers) << rows[i].Port;
    EXPECT_EQ(ports[i]["device_name"], rows[i].Name) << rows[i].Port;
    EXPECT_EQ(rows[i].Answers ? json(nullptr) : ports[i]["problem"]["reason"], rows[i].Reason)
        << rows[i].Port;
  }
  run = Qevctl({"--timeout", "3", "ports", "--probe", Device.Path(), missing}, false);
  EXPECT_EQ(run.Out, Device.Path() + "  QEV CEC RTC 0105\n" + missing + "  no controller (port " +
                         missing + " does not exist)\n");
  run = Qevctl({"--timeout", "3", "ports", "--probe", silent.Path()}, false);
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(Qevctl({"ports", Device.Path()}, false).ExitCode, 2);
}

TEST_F(TQevctl, ABadProfileIsRefusedWithItsKeyAndNothingReachesTheDevice) {
  const std::string good =
      R"({"format": "qev-profile", "version": 1, "cec": {"logical_address": 4, "hdmi_input": 2},)"
      R"( "schedule": {"mon": {"on": "07:00:00", "off": "23:00:00"},)"
      R"( "tue": {"on": null, "off": "23:00"}, "wed": {"on": null, "off": null},)"
      R"( "thu": {"on": null, "off": null}, "fri": {"on": null, "off": null},)"
      R"( "sat": {"on": null, "off": null}, "sun": {"on": null, "off": null}}})";
  const auto with = [&](const std::string& From, const std::string& To) {
    std::string text = good;
    const std::size_t at = text.find(From);
    EXPECT_NE(at, std::string::npos) << From;
    return text.replace(at, From.size(), To);
  };
  const struct {
    const char* Name;
    std::string Text;
    const char* Said;
  } bad[] = {
      {"not-json", "{", "is not JSON"},
      {"unknown-key", with("\"version\": 1,", "\"version\": 1, \"colour\": 3,"),
       "colour: unknown key"},
      {"missing-day", with(R"("sun": {"on": null, "off": null})", R"("mon2": null)"),
       "schedule.mon2: unknown key"},
      {"no-sunday", with(R"(, "sun": {"on": null, "off": null})", ""), "schedule.sun: missing"},
      {"hour-24", with("\"07:00:00\"", "\"24:00:00\""),
       "schedule.mon.on: '24:00:00' is not a time"},
      {"time-number", with("\"07:00:00\"", "700"),
       "schedule.mon.on: must be a time text \"H:MM[:SS]\""},
      {"time-dash", with("\"07:00:00\"", "\"-\""),
       "schedule.mon.on: '-' is not a time: a profile writes null"},
      {"duplicate-key", with("\"version\": 1,", "\"version\": 2, \"version\": 1,"),
       "version: given twice"},
      {"duplicate-day",
       with(R"("sun": {"on": null, "off": null})",
            R"("sun": {"on": null, "off": null, "off": null})"),
       "schedule.sun.off: given twice"},
      {"line-and-column", "{\n  \"format\": \"qev-profile\",\n  \"version\" 1\n}",
       "is not JSON (line 3, column 13)"},
      {"address-text", with("\"logical_address\": 4", "\"logical_address\": \"4\""),
       "cec.logical_address: must be an integer"},
      {"address-16", with("\"logical_address\": 4", "\"logical_address\": 16"),
       "cec.logical_address: must be from 1 to 15"},
      {"input-0", with("\"hdmi_input\": 2", "\"hdmi_input\": 0"),
       "cec.hdmi_input: must be from 1 to 8"},
      {"version-2", with("\"version\": 1", "\"version\": 2"), "version: must be 1"},
      {"format", with("qev-profile", "other"), "format: must be"},
      {"day-array", with(R"({"on": null, "off": "23:00"})", "[]"),
       "schedule.tue: must be an object"},
      {"too-deep", with(R"("on": "07:00:00")", R"("on": {"at": "07:00:00"})"),
       "schedule.mon.on: nested deeper than a profile goes (objects 3 deep at most)"},
      {"array-too-deep", with("\"version\": 1,", "\"version\": 1, \"x\": [[[1]]],"),
       "x: nested deeper than a profile goes"},
      {"duplicate-in-array",
       with("\"version\": 1,", R"("version": 1, "x": [{"a": 1}, {"b": 1, "b": 2}],)"),
       "x.b: given twice"},
      {"day-extra",
       with(R"({"on": null, "off": "23:00"})", R"({"on": null, "off": "23:00", "x": 1})"),
       "schedule.tue.x: unknown key"},
  };
  ASSERT_EQ(Qevctl({"apply", "--dry-run", File("good.json", good)}).ExitCode, 0);
  Device.ClearRequests();
  for (const auto& c : bad) {
    const std::string path = File(std::string(c.Name) + ".json", c.Text);
    const TRunResult run = Qevctl({"apply", path});
    EXPECT_EQ(run.ExitCode, 2) << c.Name << ": " << run.Err;
    EXPECT_THAT(run.Err, ::testing::HasSubstr(path + ": ")) << c.Name;
    EXPECT_THAT(run.Err, ::testing::HasSubstr(c.Said)) << c.Name;
  }
  const TRunResult missing = Qevctl({"apply", Folder() + "no-such-profile.json"});
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_THAT(missing.Err, ::testing::HasSubstr("cannot be read: no such file"));
  EXPECT_TRUE(Device.Requests().empty());
}

TEST_F(TQevctl, EachFailureHasItsExitCodeAndSaysWhy) {
  // Bad usage, before anything talks to the device.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set-day", "someday", "7:00", "-"},
        {"set-day", "mon", "25:00", "-"},
        {"set-week", "7:00"},
        {"set-cec", "0", "1"},
        {"set-cec", "4", "9"},
        {"tv", "maybe"},
        {"reboot"},
        {}}) {
    const TRunResult run = Qevctl(args);
    EXPECT_EQ(run.ExitCode, 2) << ::testing::PrintToString(args) << run.Err;
  }
  EXPECT_TRUE(Device.Requests().empty());

  const TRunResult missing = Qevctl({"--port", "/dev/ttyQEV-none", "status"}, false);
  EXPECT_EQ(missing.ExitCode, 3);
  EXPECT_THAT(missing.Err, ::testing::HasSubstr("/dev/ttyQEV-none does not exist"));

  {
    TComPort holder;
    ASSERT_TRUE(holder.Open(38400, Device.Path()));
    const TRunResult busy = Qevctl({"--json", "status"});
    EXPECT_EQ(busy.ExitCode, 3);
    // The holder is this test program, named with its process id.
    EXPECT_THAT(busy.Err, ::testing::HasSubstr("held by another program ("));
    EXPECT_THAT(busy.Err, ::testing::HasSubstr("PID " + std::to_string(getpid()) + ")"));
    EXPECT_EQ(Json(busy)["error"]["exit_code"], 3);
  }

  sim::TFaults silent;
  silent.Silent = true;
  Device.SetFaults(silent);
  const TRunResult quiet = Qevctl({"status"});
  EXPECT_EQ(quiet.ExitCode, 1);
  EXPECT_THAT(quiet.Err, ::testing::HasSubstr("no QEV CEC RTC controller answered on"));
}

// A device that never acknowledges the day's write: the read-back shows what it holds, and the
// program says so instead of reporting the write as done. (The write's three attempts take
// about half a minute.)
TEST_F(TQevctl, AWriteTheDeviceDoesNotTakeEndsWithExitCodeOne) {
  sim::TFaults deaf;
  deaf.Ignore = [](const std::vector<std::uint8_t>& Request) {
    return !Request.empty() && Request[0] == cmdSetOnOffTime;
  };
  Device.SetFaults(deaf);
  const TRunResult run = Qevctl({"--json", "set-day", "thu", "6:30", "22:00"});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_THAT(run.Err, ::testing::HasSubstr("the device did not take the write: it holds thu"));
  EXPECT_THAT(run.Err, ::testing::HasSubstr("not acknowledged: thu"));
  EXPECT_EQ(Json(run)["error"]["exit_code"], 1);
  EXPECT_EQ(Json(run)["changes"][0]["outcome"], "not-stored");
  EXPECT_FALSE(Device.Model().Schedule[4].On.Enabled);
}

// A request as the tests compare it: its code, and the day of a day's read or write (else -1).
using TRequest = std::pair<std::uint8_t, int>;

std::vector<TRequest> RequestsOf(const std::vector<std::vector<std::uint8_t>>& Requests) {
  std::vector<TRequest> requests;
  for (const auto& r : Requests) {
    const bool day = r[0] == cmdGetOnOffTime || r[0] == cmdSetOnOffTime;
    requests.emplace_back(r[0], day && r.size() > 1 ? r[1] : -1);
  }
  return requests;
}

// What a write command needs on the wire, and nothing more: the connection chain (the ping, the
// device's name, then every setting, where the report's "from" values come from), each write
// followed by the read-back of what it wrote (day by day; the week's seven writes before their
// seven read-backs, as the device's week write is made), and then nothing: the read-backs are
// what the outcomes and the exit code are told from, so the settings are not read again.
TEST_F(TQevctl, AWriteSendsTheChainThenEachWriteAndItsReadBackAndNothingMore) {
  std::vector<TRequest> chain = {{cmdPing, -1},
                                 {cmdGetDeviceId, -1},
                                 {cmdGetDeviceStatus, -1},
                                 {cmdGetCecParams, -1},
                                 {cmdGetCurrentTime, -1}};
  for (int d = 0; d < 7; ++d) chain.emplace_back(cmdGetOnOffTime, d);
  const auto then = [&chain](const std::vector<TRequest>& Rest) {
    std::vector<TRequest> all = chain;
    all.insert(all.end(), Rest.begin(), Rest.end());
    return all;
  };
  std::vector<TRequest> week;
  for (int d = 0; d < 7; ++d) week.emplace_back(cmdSetOnOffTime, d);
  for (int d = 0; d < 7; ++d) week.emplace_back(cmdGetOnOffTime, d);
  // After set-week 8:00 -, Monday 7:00 to 23:00 is as it was (after set-day), Thursday and the
  // CEC pair change: two days and the pair written, in the order apply writes them.
  std::string schedule;
  for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
    const std::string name = day;
    const std::string times = name == "mon"   ? R"({"on": "07:00:00", "off": "23:00:00"})"
                              : name == "thu" ? R"({"on": "06:00:00", "off": null})"
                                              : R"({"on": "08:00:00", "off": null})";
    schedule += (schedule.empty() ? "\"" : ", \"") + name + "\": " + times;
  }
  const std::string profile = File("two-days.json", R"({"format": "qev-profile", "version": 1,
           "cec": {"logical_address": 6, "hdmi_input": 3}, "schedule": {)" +
                                                        schedule + "}}");
  const struct {
    std::vector<std::string> Line;
    std::vector<TRequest> Wire;
    std::size_t Stored;  // changes reported stored
  } cases[] = {
      {{"set-day", "mon", "7:00", "23:00"}, then({{cmdSetOnOffTime, 1}, {cmdGetOnOffTime, 1}}), 1},
      {{"set-week", "8:00", "-"}, then(week), 7},
      {{"set-cec", "5", "2"}, then({{cmdSetCecParams, -1}, {cmdGetCecParams, -1}}), 1},
      {{"apply", profile},
       then({{cmdSetOnOffTime, 1},
             {cmdGetOnOffTime, 1},
             {cmdSetOnOffTime, 4},
             {cmdGetOnOffTime, 4},
             {cmdSetCecParams, -1},
             {cmdGetCecParams, -1}}),
       3},
      {{"apply", profile}, chain, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {"--json"};
    line.insert(line.end(), c.Line.begin(), c.Line.end());
    Device.ClearRequests();
    const TRunResult run = Qevctl(line);
    ASSERT_EQ(run.ExitCode, 0) << c.Line[0] << ": " << run.Err;
    EXPECT_EQ(RequestsOf(Device.Requests()), c.Wire) << c.Line[0];
    const json report = Json(run);
    ASSERT_EQ(report["changes"].size(), c.Stored) << run.Out;
    for (const json& change : report["changes"]) EXPECT_EQ(change["outcome"], "stored") << run.Out;
  }
  EXPECT_EQ(Device.Model().Schedule[4].Times(), Day(6, -1).Times());
  EXPECT_EQ(Device.Model().LogicalAddress, 6);
}

// A write the device acknowledges without storing it, and whose read-back goes unanswered: the
// acknowledgement alone is no reading of what the device holds, so the program does not report
// the write done on it. It reads the settings again on a new connection (which, after the
// device's long silence, gets no answer either) and exits 1.
TEST_F(TQevctl, AWriteWhoseReadBackGoesUnansweredIsReadAgainOnANewConnection) {
  // 1 once the write has arrived, 2 once a new connection has begun.
  auto phase = std::make_shared<std::atomic<int>>(0);
  sim::TFaults faults;
  faults.Forget = [](const std::vector<std::uint8_t>& Request) {
    return Request[0] == cmdSetOnOffTime;
  };
  faults.Ignore = [phase](const std::vector<std::uint8_t>& Request) {
    if (Request[0] == cmdSetOnOffTime) *phase = 1;
    if (Request[0] == cmdPing && *phase == 1) *phase = 2;
    return *phase == 1 && Request[0] == cmdGetOnOffTime;
  };
  Device.SetFaults(faults);
  const TRunResult run = Qevctl({"--json", "set-day", "tue", "6:30", "22:00"});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(*phase, 2);
  EXPECT_THAT(run.Err, ::testing::HasSubstr("read-back after the write failed"));
  EXPECT_FALSE(Device.Model().Schedule[2].On.Enabled);
}

// A write the device acknowledges, and then nothing more: neither its read-back nor a new
// connection is answered. An acknowledgement is not a reading of what the device holds, so the
// item is sent and not confirmed, in the JSON and in the lines as in the message, whether the
// device stored it or not, and the program exits 1. The cases are tests of their own, so that
// their waits for the silent device pass side by side.
struct TUnreadWrite {
  std::vector<std::string> Line;
  std::uint8_t Write;
  bool Stores;
  bool Json;
};

void PrintTo(const TUnreadWrite& Case, std::ostream* Out) { *Out << Case.Line[0]; }

class TQevctlUnreadWrite : public TQevctl, public ::testing::WithParamInterface<TUnreadWrite> {};

TEST_P(TQevctlUnreadWrite, AnAcknowledgedWriteWithoutAReadBackIsNotReportedStored) {
  const TUnreadWrite& c = GetParam();
  auto written = std::make_shared<std::atomic<bool>>(false);
  sim::TFaults faults;
  const std::uint8_t write = c.Write;
  if (!c.Stores) {
    faults.Forget = [write](const std::vector<std::uint8_t>& Request) {
      return Request[0] == write;
    };
  }
  faults.Ignore = [written, write](const std::vector<std::uint8_t>& Request) {
    const bool after = written->load();
    if (Request[0] == write) *written = true;
    return after;
  };
  Device.SetFaults(faults);
  std::vector<std::string> line = c.Line;
  if (c.Json) line.insert(line.begin(), "--json");
  const TRunResult run = Qevctl(line);
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_THAT(run.Err, ::testing::HasSubstr("read-back after the write failed"));
  if (c.Json) {
    const json report = Json(run);
    ASSERT_EQ(report["changes"].size(), 1u) << run.Out;
    EXPECT_EQ(report["changes"][0]["outcome"], "sent-unconfirmed") << run.Out;
    EXPECT_EQ(report["error"]["exit_code"], 1) << run.Out;
  } else {
    EXPECT_THAT(run.Out, ::testing::HasSubstr("sent, not confirmed cec: "));
    EXPECT_THAT(run.Out, ::testing::Not(::testing::HasSubstr("changed")));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TQevctlUnreadWrite,
                         ::testing::Values(
                             TUnreadWrite{
                                 {"set-day", "tue", "6:30", "22:00"}, cmdSetOnOffTime, true, true},
                             TUnreadWrite{{"set-cec", "5", "2"}, cmdSetCecParams, false, false}),
                         [](const ::testing::TestParamInfo<TUnreadWrite>& Info) {
                           return Info.param.Line[0] == "set-day" ? std::string("DayStored")
                                                                  : std::string("CecNotStored");
                         });

// A device that goes silent after acknowledging its third day's write, in the middle of an
// apply: the program tells every item's outcome, in its lines and in its JSON, from the days
// the device was read back holding to those that never reached it (the third, acknowledged
// without a read-back, is not confirmed), and exits 1. The two forms are two tests, so that
// their waits for the silent device pass side by side.
class TQevctlCutOff : public TQevctl, public ::testing::WithParamInterface<bool> {};

TEST_P(TQevctlCutOff, AnApplyCutOffMidwayTellsEveryItemsOutcome) {
  std::string schedule;
  for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
    schedule += std::string(schedule.empty() ? "" : ", ") + "\"" + day +
                "\": {\"on\": \"07:00:00\", \"off\": \"23:00:00\"}";
  }
  const std::string profile = File("cut-off.json", R"({"format": "qev-profile", "version": 1,
                               "cec": {"logical_address": 5, "hdmi_input": 3},
                               "schedule": {)" + schedule +
                                                       "}}");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"mon", "stored"},           {"tue", "stored"},   {"wed", "sent-unconfirmed"},
      {"thu", "sent-unconfirmed"}, {"fri", "not-sent"}, {"sat", "not-sent"},
      {"sun", "not-sent"},         {"cec", "not-sent"}};
  const std::vector<std::string> lines = {
      "changed mon: on 07:00:00, off 23:00:00 (was on -, off -)\n",
      "changed tue: on 07:00:00, off 23:00:00 (was on -, off -)\n",
      "sent, not confirmed wed: on 07:00:00, off 23:00:00 (was on -, off -)\n",
      "sent, not confirmed thu: on 07:00:00, off 23:00:00 (was on -, off -)\n",
      "not sent sun: on 07:00:00, off 23:00:00 (was on -, off -)\n",
      "not sent cec: logical address 5, HDMI input 3 (was 4, 1)\n"};
  const bool asJson = GetParam();
  sim::TDeviceSimulator device;
  // Answers until the third day's write, then nothing more.
  auto daysWritten = std::make_shared<std::atomic<int>>(0);
  sim::TFaults faults;
  faults.Ignore = [daysWritten](const std::vector<std::uint8_t>& Request) {
    if (!Request.empty() && Request[0] == cmdSetOnOffTime) return ++*daysWritten > 3;
    return *daysWritten >= 3;
  };
  device.SetFaults(faults);
  std::vector<std::string> args{"--port", device.Path(), "apply", profile};
  if (asJson) args.insert(args.begin(), "--json");
  const TRunResult run = RunProgram(QEVCTL_PROGRAM, args);
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(run.Err.rfind("qevctl: ", 0), 0u) << run.Err;
  const auto held = device.Model();
  for (std::size_t d = 0; d < 7; ++d) {
    const bool isNew = d >= 1 && d <= 3;
    EXPECT_EQ(held.Schedule[d].Times(), (isNew ? Day(7, 23) : Day(-1, -1)).Times()) << d;
  }
  EXPECT_EQ(held.LogicalAddress, 4);
  if (asJson) {
    const json report = Json(run);
    ASSERT_FALSE(report.is_discarded()) << run.Out;
    EXPECT_EQ(report["error"]["exit_code"], 1);
    ASSERT_EQ(report["changes"].size(), expected.size()) << run.Out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(report["changes"][i]["item"], expected[i].first);
      EXPECT_EQ(report["changes"][i]["outcome"], expected[i].second) << expected[i].first;
    }
  } else {
    for (const std::string& line : lines) EXPECT_THAT(run.Out, ::testing::HasSubstr(line));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, TQevctlCutOff, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Json" : "Lines";
                         });

// A device holding a time no day has (Monday's on-time 25:00:00) is reached: status shows the
// time as held, names it as impossible and exits 1; set-day writes a time over it.
TEST_F(TQevctl, ADeviceHoldingAnImpossibleTimeIsShownAndMended) {
  Device.Update([](sim::TDeviceModel& m) { m.Schedule[1] = Day(25, 22); });
  const TRunResult lines = Qevctl({"status"});
  EXPECT_EQ(lines.ExitCode, 1) << lines.Err;
  EXPECT_THAT(lines.Out,
              ::testing::HasSubstr("mon: the device holds an impossible on-time 25:00:00\n"));
  EXPECT_THAT(lines.Out, ::testing::HasSubstr("tue: on -, off -\n")) << "the rest is shown too";
  EXPECT_THAT(lines.Err, ::testing::HasSubstr("times no day has: mon"));
  const TRunResult json = Qevctl({"--json", "status"});
  EXPECT_EQ(json.ExitCode, 1) << json.Err;
  EXPECT_EQ(Json(json)["impossible"],
            (nlohmann::json::array({{{"item", "mon"}, {"time", "on"}, {"value", "25:00:00"}}})));
  EXPECT_EQ(Json(json)["error"]["exit_code"], 1);
  EXPECT_EQ(Json(json)["schedule"]["tue"], (json::object({{"on", nullptr}, {"off", nullptr}})));

  const TRunResult mend = Qevctl({"set-day", "mon", "7:00", "-"});
  ASSERT_EQ(mend.ExitCode, 0) << mend.Err;
  EXPECT_EQ(Device.Model().Schedule[1].Times(), Day(7, -1).Times());
  EXPECT_EQ(Qevctl({"status"}).ExitCode, 0);
}

TEST_F(TQevctl, HelpOnEachCommandNamesItsArguments) {
  for (const auto& [command, shown] :
       std::vector<std::pair<std::string, std::string>>{{"set-day", "DAY"},
                                                        {"set-week", "ON"},
                                                        {"set-cec", "ADDRESS"},
                                                        {"tv", "ACTION"},
                                                        {"export", "FILE"},
                                                        {"apply", "--dry-run"},
                                                        {"status", "status"},
                                                        {"sync-time", "sync-time"},
                                                        {"ports", "ports"}}) {
    const TRunResult run = Qevctl({command, "--help"}, false);
    EXPECT_EQ(run.ExitCode, 0) << command;
    EXPECT_THAT(run.Out, ::testing::HasSubstr(shown)) << command;
  }
}

// Inputs that once crashed the program, exhausted its memory, blocked it or printed raw
// control characters: each is refused at once, with its reason, as one JSON document.
TEST_F(TQevctl, BadInputsAreRefusedCleanlyWithTheirReason) {
  const std::string fifo = Folder() + "profile.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = File("big.json", std::string(2 * 1024 * 1024, ' ') + "{}");
  const std::string odd = File("odd-\xff.json", "{");
  // Control characters that JSON carries escaped, and that the reader decodes.
  const std::string escape =
      File("escape.json", R"({"format": "qev-profile", "version": 1, "colour\u001b[2J": 1})");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    std::string Said;
  } cases[] = {
      {"directory", {"apply", Folder()}, 2, "cannot be read: is a directory"},
      {"device", {"apply", "/dev/zero"}, 2, "cannot be read: is a device, not a file"},
      {"2 MiB", {"apply", big}, 2, "cannot be read: larger than 1 MiB"},
      {"fifo", {"apply", fifo}, 2, "cannot be read: is a FIFO, not a file"},
      {"no such file", {"apply", Folder() + "none.json"}, 2, "cannot be read: no such file"},
      {"not UTF-8 path", {"apply", odd}, 2, "odd-\xEF\xBF\xBD.json: is not JSON (line 1, column"},
      {"not UTF-8 time", {"set-day", "mon", "\xff", "-"}, 2, "is not a time"},
      {"not UTF-8 address", {"set-cec", "\xff", "1"}, 2, "is not a CEC logical address"},
      {"control in argument", {"set-day", "mon", "7:00\x1b[2J", "-"}, 2, "'7:00\\x1b[2J'"},
      {"control in profile", {"apply", escape}, 2, "colour\\x1b[2J: unknown key"},
      {"nul in argument", {"set-day", "m\x01n", "7:00", "-"}, 2, "'m\\x01n' is not a day"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    ExpectFailure(Qevctl(args), c.Code, c.Said, c.Name);
  }
  // Under a memory limit far below what reading a device whole would take. (The sanitizers
  // reserve more address space than that for themselves.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const TRunResult limited = RunProgram(
      "/bin/sh", {"-c", "ulimit -v 262144 && exec \"$0\" --json apply /dev/zero", QEVCTL_PROGRAM});
  ExpectFailure(limited, 2, "is a device", "/dev/zero under a limit");
#endif
  EXPECT_TRUE(Device.Requests().empty());

  for (const char* timeout :
       {"nan", "inf", "1e300", "1e16", "1e-4", "0", "-1", "abc", "", "3601"}) {
    ExpectFailure(Qevctl({"--json", "--timeout", timeout, "status"}), 2,
                  "is not a number of seconds from 0.1 to 3600", timeout);
  }
  EXPECT_EQ(Qevctl({"--timeout", "0.1", "ports"}, false).ExitCode, 0);
}

// A profile from standard input, as the fleet example's check mode hands it over.
TEST_F(TQevctl, AProfileFromStandardInputIsReadWhole) {
  ASSERT_EQ(Qevctl({"export", Folder() + "held.json"}).ExitCode, 0);
  const TRunResult run =
      RunProgram("/bin/sh", {"-c", "exec \"$0\" --port \"$1\" --json apply - --dry-run < \"$2\"",
                             QEVCTL_PROGRAM, Device.Path(), Folder() + "held.json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], false);
}

TEST_F(TQevctl, EveryKindOfErrorIsOneJsonDocumentWithItsExitCode) {
  const std::string file = File("not-a-port", "x");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    std::string Said;
  } cases[] = {
      {"range", {"set-cec", "4", "9"}, 2, "'9' is not an HDMI input (1 to 8)"},
      {"missing argument", {"set-day"}, 2, "DAY is required"},
      {"no command", {}, 2, "A subcommand is required"},
      {"unknown command", {"reboot"}, 2, "'reboot' is not a command"},
      {"extra argument", {"status", "now"}, 2, "now"},
      {"bad choice", {"tv", "maybe"}, 2, "maybe"},
      {"bad profile", {"apply", File("bad.json", "[]")}, 2, "must be an object"},
      {"no such port", {"--port", "/dev/ttyQEV-none", "status"}, 3, "does not exist"},
      {"not a port", {"--port", file, "status"}, 3, file + " is not a serial port"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    ExpectFailure(Qevctl(args, false), c.Code, c.Said, c.Name);
  }
  sim::TFaults silent;
  silent.Silent = true;
  Device.SetFaults(silent);
  ExpectFailure(Qevctl({"--json", "status"}), 1, "no QEV CEC RTC controller answered on",
                "silent device");
}

// A name with a slash is a path as given, a bare name a port of /dev; the path is shown as
// given, and whatever opens but is no serial port says so.
TEST_F(TQevctl, PortNamesArePathsAsGivenOrBareNamesOfTheSystem) {
  const std::string relative = std::filesystem::relative(Device.Path()).string();
  ASSERT_EQ(relative.rfind("..", 0), 0u) << relative;
  TRunResult run = Qevctl({"--port", relative, "--json", "status"}, false);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["port"], relative);

  const std::string file = std::filesystem::relative(File("profile.json", "{}")).string();
  const std::string fifo = Folder() + "port.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string Port;
    int Code;
    std::string Said;
  } cases[] = {
      {"ttyQEV-none", 3, "port ttyQEV-none does not exist"},
      {"/dev/\xff", 3, "port /dev/\xEF\xBF\xBD does not exist"},
      {"./" + file, 3, "./" + file + " is not a serial port"},
      {file, 3, file + " is not a serial port"},
      {Folder(), 3, Folder() + " is not a serial port"},
      {fifo, 3, fifo + " is not a serial port"},
      {"/dev/null", 3, "/dev/null is not a serial port"},
      {"", 2, "the port name is empty"},
  };
  for (const auto& c : cases) {
    ExpectFailure(Qevctl({"--json", "--port", c.Port, "status"}, false), c.Code, c.Said, c.Port);
  }
}

// Held by another program and given up by the time-out: the reason is the holder, not the
// time-out.
TEST_F(TQevctl, ATimeOutWhileThePortIsHeldNamesTheHolder) {
  TComPort holder;
  ASSERT_TRUE(holder.Open(38400, Device.Path()));
  // Ends while the five attempts (about 3 s) still run.
  const TRunResult run = Qevctl({"--json", "--timeout", "2", "status"});
  ExpectFailure(run, 3, "held by another program (", "held");
  EXPECT_THAT(run.Err, ::testing::HasSubstr("PID " + std::to_string(getpid()) + ")"));
}

// What the user nobody runs must be where nobody may read it, since the clone may sit in a
// folder only its owner may enter (as /root is): qevctl, and the suppressions files the
// sanitizers' options name, are copied into a folder of /tmp that every user may read, and the
// options are handed on pointing at the copies.
class TNobodysCopy {
 public:
  TNobodysCopy() {
    std::string path = "/tmp/qevctl-nobody-XXXXXX";
    if (!mkdtemp(path.data())) return;
    FFolder = path;
    namespace fs = std::filesystem;
    fs::permissions(FFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const fs::path program = FFolder / "qevctl";
    std::error_code ec;
    if (!fs::copy_file(QEVCTL_PROGRAM, program, ec)) return;
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* value = getenv(name);
      if (!value) continue;
      std::string options = value;
      const std::string key = "suppressions=";
      const std::size_t at = options.find(key);
      if (at != std::string::npos) {
        const std::size_t from = at + key.size();
        const std::size_t to = std::min(options.find_first_of(" :", from), options.size());
        const fs::path copy = FFolder / (std::string(name) + ".supp");
        if (!fs::copy_file(options.substr(from, to - from), copy, ec)) return;
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
        options.replace(from, to - from, copy.string());
      }
      FEnvironment.push_back(std::string(name) + "=" + options);
    }
    FProgram = program.string();
  }
  ~TNobodysCopy() {
    std::error_code ec;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, ec);
  }
  TNobodysCopy(const TNobodysCopy&) = delete;
  TNobodysCopy& operator=(const TNobodysCopy&) = delete;

  bool Ready() const { return !FProgram.empty(); }

  // Runs the copy of qevctl with Arguments as the user nobody, in the group nogroup only, with
  // the variables of Environment beside the sanitizers'.
  TRunResult Run(const std::vector<std::string>& Arguments,
                 const std::vector<std::string>& Environment = {}) const {
    std::vector<std::string> args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                     "/usr/bin/env"};
    args.insert(args.end(), FEnvironment.begin(), FEnvironment.end());
    args.insert(args.end(), Environment.begin(), Environment.end());
    args.push_back(FProgram);
    args.insert(args.end(), Arguments.begin(), Arguments.end());
    return RunProgram("/usr/bin/setpriv", args);
  }

 private:
  std::filesystem::path FFolder;
  std::string FProgram;
  std::vector<std::string> FEnvironment;
};

// The advice for a port the user may not open: the group only where joining it helps, never
// root; otherwise the udev rule that gives the device to users.
TEST_F(TQevctl, PermissionAdviceFollowsTheNodesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the terminal to root and dialout";
  const ::group* dialout = getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no group dialout here";
  // Where only the owner root may open the node, joining a group gives nothing.
  const auto ownerOnly = [](const std::string& Mode) {
    return "(mode " + Mode +
           ", root:root: only its owner root may open it); give users access the standard way, "
           "with a udev rule that sets GROUP=\"dialout\", MODE=\"0660\" or TAG+=\"uaccess\"";
  };
  const struct {
    gid_t Group;
    mode_t Mode;
    std::string Said;
  } cases[] = {
      {0, 0600, ownerOnly("0600")},
      {dialout->gr_gid, 0660,
       "belongs to the group dialout); add yourself to it (sudo usermod -aG dialout \"$USER\")"},
      {0, 0660, ownerOnly("0660")},
  };
  const TNobodysCopy nobody;
  ASSERT_TRUE(nobody.Ready()) << "qevctl and its sanitizer files copied for the user nobody";
  for (const auto& c : cases) {
    ASSERT_EQ(chown(Device.Path().c_str(), 0, c.Group), 0);
    ASSERT_EQ(chmod(Device.Path().c_str(), c.Mode), 0);
    const TRunResult run = nobody.Run({"--json", "--port", Device.Path(), "status"});
    ExpectFailure(run, 3, "cannot be opened: permission denied", std::to_string(c.Mode));
    EXPECT_THAT(run.Err, ::testing::HasSubstr(c.Said)) << std::oct << c.Mode;
    EXPECT_THAT(run.Err, ::testing::Not(::testing::HasSubstr("usermod -aG root")));
  }
}

// One base for the logical address: decimal as status and profiles print it, or the window's
// hex digit; what status prints can be typed back.
TEST_F(TQevctl, TheCecAddressReadFromStatusCanBeTypedBack) {
  TRunResult run = Qevctl({"set-cec", "12", "3"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Device.Model().LogicalAddress, 12);
  run = Qevctl({"status"});
  EXPECT_THAT(run.Out, ::testing::HasSubstr("CEC logical address: 12 (C)\n"));
  const json status = Json(Qevctl({"--json", "status"}));
  const std::string typed = std::to_string(status["cec"]["logical_address"].get<int>());
  for (const std::string& same : {typed, std::string("C"), std::string("c")}) {
    run = Qevctl({"--json", "set-cec", same, "3"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Json(run)["changed"], false) << same;
  }
  ASSERT_EQ(Qevctl({"set-cec", "a", "1"}).ExitCode, 0);
  EXPECT_EQ(Device.Model().LogicalAddress, 10);
  ASSERT_EQ(Qevctl({"set-cec", "10", "1"}).ExitCode, 0);
  EXPECT_EQ(Device.Model().LogicalAddress, 10);
  Device.ClearRequests();
  for (const char* bad : {"0", "16", "0xC", "g", "", "-1", "1.5", "100"}) {
    ExpectFailure(Qevctl({"--json", "set-cec", bad, "1"}), 2, "is not a CEC logical address", bad);
  }
  EXPECT_EQ(Writes(), 0u);
}

// Values a profile cannot hold are not exported: what export writes, apply takes.
TEST_F(TQevctl, ExportRefusesDeviceValuesThatAProfileCannotHold) {
  Device.Update([](sim::TDeviceModel& m) {
    m.LogicalAddress = 0;
    m.HdmiInput = 9;
  });
  const std::string file = Folder() + "out-of-range.json";
  const TRunResult run = Qevctl({"--json", "export", file});
  ExpectFailure(run, 1, "cec.logical_address: 0 (a profile holds 1 to 15)", "export");
  EXPECT_THAT(run.Err, ::testing::HasSubstr("cec.hdmi_input: 9 (a profile holds 1 to 8)"));
  EXPECT_FALSE(std::filesystem::exists(file));
  ExpectFailure(Qevctl({"--json", "export"}), 1, "cannot hold", "export to stdout");

  Device.Update([](sim::TDeviceModel& m) {
    m.LogicalAddress = 15;
    m.HdmiInput = 8;
    m.Schedule[2] = Day(23, 0);
  });
  const std::string odd = Folder() + "held-\xff.json";
  const TRunResult written = Qevctl({"--json", "export", odd});
  ASSERT_EQ(written.ExitCode, 0) << written.Err;
  EXPECT_FALSE(Json(written).is_discarded()) << written.Out;
  const TRunResult applied = Qevctl({"--json", "apply", odd});
  ASSERT_EQ(applied.ExitCode, 0) << applied.Err;
  EXPECT_EQ(Json(applied)["changed"], false);
}

// Exit 0 only for what the device answered or acknowledged. (Each request's three attempts
// take some seconds.)
// The television silent is exit code 4; the device silent, 1.
TEST_F(TQevctl, ATelevisionThatNeverAnswersEndsWithItsOwnExitCode) {
  Device.Update([](sim::TDeviceModel& m) { m.TvPowerState = tvNoAnswer; });
  ExpectFailure(Qevctl({"--json", "tv", "status"}), 4, "the television did not answer",
                "television silent");
  sim::TFaults deaf;
  deaf.Ignore = [](const std::vector<std::uint8_t>& Request) {
    return !Request.empty() && Request[0] == cmdGetTvPowerState;
  };
  Device.SetFaults(deaf);
  ExpectFailure(Qevctl({"--json", "tv", "status"}), 1,
                "did not answer the television status request", "device silent");
}

// A switch the device never acknowledges: the television's state, asked afterwards, tells
// whether it was switched, and without that state the switch may not have reached it. Each case
// is a test of its own, so that their waits for the silent device pass side by side.
struct TUnacknowledgedSwitch {
  const char* Name;
  bool StateAnswered;
  const char* Said;
};

void PrintTo(const TUnacknowledgedSwitch& Case, std::ostream* Out) { *Out << Case.Name; }

class TQevctlUnacknowledgedSwitch : public TQevctl,
                                    public ::testing::WithParamInterface<TUnacknowledgedSwitch> {};

TEST_P(TQevctlUnacknowledgedSwitch, ATelevisionSwitchNeverAcknowledgedEndsWithExitCodeOne) {
  const TUnacknowledgedSwitch& c = GetParam();
  sim::TFaults deaf;
  deaf.Ignore = [answered = c.StateAnswered](const std::vector<std::uint8_t>& Request) {
    return !Request.empty() &&
           (Request[0] == cmdSetTvPower || (!answered && Request[0] == cmdGetTvPowerState));
  };
  Device.SetFaults(deaf);
  ExpectFailure(Qevctl({"--json", "tv", "on"}), 1, c.Said, c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TQevctlUnacknowledgedSwitch,
    ::testing::Values(TUnacknowledgedSwitch{"StateShowsItOff", true,
                                            "did not acknowledge tv on, and the television is off"},
                      TUnacknowledgedSwitch{"NoState", false,
                                            "the television may not have been asked"}),
    [](const ::testing::TestParamInfo<TUnacknowledgedSwitch>& Info) { return Info.param.Name; });

// A switch carried out whose acknowledgement is lost: the television's state shows it done.
TEST_F(TQevctl, ATelevisionSwitchWhoseAcknowledgementIsLostAsksTheTelevision) {
  sim::TFaults mute;
  mute.Mute = [](const std::vector<std::uint8_t>& Request) {
    return !Request.empty() && Request[0] == cmdSetTvPower;
  };
  Device.SetFaults(mute);
  const TRunResult run = Qevctl({"--json", "tv", "on"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["acknowledged"], false);
  EXPECT_THAT(Json(run)["tv_power"].get<std::string>(), ::testing::AnyOf("on", "switching-on"));
  EXPECT_EQ(Device.Model().TvPowerState == tvOn || Device.Model().TvPowerState == tvSwitchingOn,
            true);
}

TEST_F(TQevctl, AClockSyncNeverAcknowledgedEndsWithExitCodeOne) {
  sim::TFaults deaf;
  deaf.Ignore = [](const std::vector<std::uint8_t>& Request) {
    return !Request.empty() && Request[0] == cmdSetCurrentTime;
  };
  Device.SetFaults(deaf);
  Device.Update([](sim::TDeviceModel& m) { m.ClockOffset = 120s; });
  const TRunResult run = Qevctl({"--json", "sync-time"});
  ExpectFailure(run, 1, "did not acknowledge the clock sync", "sync");
  EXPECT_FALSE(Device.Model().LastSetClock.has_value());
}

// The clock's sync needs the connection chain, the sync and the read-back of the clock that it
// prints, and nothing more; a read-back that goes unanswered is told as such, without a new
// connection to read everything again.
TEST_F(TQevctl, SyncTimeSendsTheChainThenTheSyncAndItsReadBackAndNothingMore) {
  std::vector<TRequest> chain = {{cmdPing, -1},
                                 {cmdGetDeviceId, -1},
                                 {cmdGetDeviceStatus, -1},
                                 {cmdGetCecParams, -1},
                                 {cmdGetCurrentTime, -1}};
  for (int d = 0; d < 7; ++d) chain.emplace_back(cmdGetOnOffTime, d);
  const struct {
    bool ReadBackAnswered;
    int Code;
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ReadBackAnswered ? "read back" : "read-back unanswered");
    Device.Update([](sim::TDeviceModel& m) { m.ClockOffset = -3600s; });
    auto synced = std::make_shared<std::atomic<bool>>(false);
    sim::TFaults faults;
    if (!c.ReadBackAnswered) {
      // Everything after the sync goes unanswered.
      faults.Ignore = [synced](const std::vector<std::uint8_t>& Request) {
        const bool after = synced->load();
        if (Request[0] == cmdSetCurrentTime) *synced = true;
        return after;
      };
    }
    Device.SetFaults(faults);
    Device.ClearRequests();
    const TRunResult run = Qevctl({"--json", "sync-time"});
    Device.SetFaults({});
    EXPECT_EQ(run.ExitCode, c.Code) << run.Err;
    std::vector<TRequest> wire = RequestsOf(Device.Requests());
    ASSERT_GT(wire.size(), chain.size() + 1) << run.Err;
    EXPECT_EQ(std::vector<TRequest>(wire.begin(), wire.begin() + 12), chain);
    EXPECT_EQ(wire[12], TRequest(cmdSetCurrentTime, -1));
    const std::vector<TRequest> rest(wire.begin() + 13, wire.end());
    if (c.ReadBackAnswered) {
      EXPECT_EQ(rest, std::vector<TRequest>{TRequest(cmdGetCurrentTime, -1)});
      EXPECT_NEAR(Json(run)["drift_after_seconds"].get<int>(), 0, 2);
    } else {
      // The read's attempts, and no new connection.
      EXPECT_FALSE(rest.empty());
      for (const TRequest& request : rest) EXPECT_EQ(request.first, cmdGetCurrentTime);
      ExpectFailure(run, 1, "acknowledged the clock sync, but its clock could not be read back",
                    "unanswered read-back");
    }
  }
}

// The help lists each option once, in one spelling: the program's with its options, a command's
// with its own and, below them, those of every command. -V is the version, as in qev-config;
// -v is --verbose.
TEST_F(TQevctl, VersionAndHelpAnswerWithoutADevice) {
  for (const char* flag : {"--version", "-V"}) {
    const TRunResult version = Qevctl({flag}, false);
    EXPECT_EQ(version.ExitCode, 0) << flag;
    EXPECT_EQ(version.Out, "qevctl 0.1.0.0\n") << flag;
  }
  const TRunResult verbose = Qevctl({"-v", "help"}, false);
  EXPECT_EQ(verbose.ExitCode, 0);
  EXPECT_THAT(verbose.Out, ::testing::HasSubstr("Examples:"));
  const auto listed = [](const std::string& Help, const std::string& Option) {
    const std::regex line("\n *((-[A-Za-z]),)?" + Option + "[ =\n]");
    return std::distance(std::sregex_iterator(Help.begin(), Help.end(), line),
                         std::sregex_iterator());
  };
  const std::vector<std::string> common{"--port", "--json", "--quiet", "--timeout", "--verbose"};
  const TRunResult help = Qevctl({"--help"}, false);
  EXPECT_THAT(help.Out, ::testing::HasSubstr("Examples:"));
  for (const std::string& option : common) {
    EXPECT_EQ(listed(help.Out, option), 1) << option << " in\n" << help.Out;
    EXPECT_THAT(help.Out,
                ::testing::Not(::testing::HasSubstr("-" + option.substr(2, 1) + ", " + option)))
        << "another spelling of " << option;
  }
  EXPECT_EQ(listed(help.Out, "--version"), 1) << help.Out;
  for (const char* command : {"status", "set-day", "apply", "udev-rule"}) {
    const TRunResult run = Qevctl({command, "--help"}, false);
    EXPECT_THAT(run.Out, ::testing::HasSubstr("Exit codes: 0 done")) << command;
    for (const std::string& option : common) {
      EXPECT_EQ(listed(run.Out, option), 1) << command << " " << option << " in\n" << run.Out;
    }
  }
}

// --if-drift, as the timer runs it: a clock within the bound is left alone, one further off is
// set and read back, and a device that does not answer is a failure.
TEST_F(TQevctl, SyncTimeIfDriftSetsOnlyAClockThatFarOffAndReadsItBack) {
  const auto sets = [this] {
    std::size_t count = 0;
    for (const auto& request : Device.Requests()) count += request[0] == cmdSetCurrentTime;
    return count;
  };
  Device.Update([](sim::TDeviceModel& m) { m.ClockOffset = 3s; });
  TRunResult run = Qevctl({"--json", "sync-time", "--if-drift", "30"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["synced"], false);
  EXPECT_NEAR(Json(run)["drift_before_seconds"].get<int>(), 3, 2);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_THAT(Qevctl({"sync-time", "--if-drift", "30"}).Out,
              ::testing::HasSubstr("not synced: the clock is less than 30 s from the PC clock"));

  Device.Update([](sim::TDeviceModel& m) { m.ClockOffset = -3600s; });
  Device.ClearRequests();
  run = Qevctl({"--json", "sync-time", "--if-drift", "30"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["synced"], true);
  EXPECT_NEAR(Json(run)["drift_before_seconds"].get<int>(), -3600, 2);
  EXPECT_NEAR(Json(run)["drift_after_seconds"].get<int>(), 0, 2);
  EXPECT_EQ(sets(), 1u);
  // Read back after the write.
  const auto requests = Device.Requests();
  const auto set = std::find_if(requests.begin(), requests.end(),
                                [](const auto& R) { return R[0] == cmdSetCurrentTime; });
  EXPECT_TRUE(
      std::any_of(set, requests.end(), [](const auto& R) { return R[0] == cmdGetCurrentTime; }));

  for (const char* bad : {"-1", "1.5", "abc", "", "86401"}) {
    ExpectFailure(Qevctl({"--json", "sync-time", "--if-drift", bad}), 2,
                  "is not a whole number of seconds from 0 to 86400", bad);
  }
  sim::TFaults silent;
  silent.Silent = true;
  Device.SetFaults(silent);
  ExpectFailure(Qevctl({"--json", "--timeout", "5", "sync-time", "--if-drift", "30"}), 1,
                "no QEV CEC RTC controller answered on", "silent device");
}

// Output that cannot be written (a full disk) is a failure with the output's exit code and the
// reason, never a success with the output lost.
TEST_F(TQevctl, StandardOutputThatCannotBeWrittenEndsWithTheOutputCode) {
  const auto full = [this](std::vector<std::string> Args) {
    Args.insert(Args.begin(),
                {"exec \"$0\" \"$@\" > /dev/full", QEVCTL_PROGRAM, "--port", Device.Path()});
    Args.insert(Args.begin(), "-c");
    return RunProgram("/bin/sh", Args);
  };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"export"},
                                               {"status"},
                                               {"--json", "status"},
                                               {"ports"},
                                               {"--json", "ports"},
                                               {"--help"},
                                               {"help", "status"},
                                               {"--version"}}) {
    const TRunResult run = full(args);
    EXPECT_EQ(run.ExitCode, 74) << ::testing::PrintToString(args) << run.Err;
    EXPECT_THAT(run.Err, ::testing::HasSubstr(
                             "qevctl: standard output cannot be written: no space left on the "
                             "device\n"))
        << ::testing::PrintToString(args);
  }
  // A failure keeps its own code; that its document was lost is said too.
  const TRunResult usage = full({"--json", "set-cec", "4", "9"});
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_THAT(usage.Err, ::testing::HasSubstr("standard output cannot be written"));
  const TRunResult file = Qevctl({"--json", "export", "/dev/full"});
  ExpectFailure(file, 74, "/dev/full: cannot be written: no space left on the device", "file");
}

// export replaces a file whole or not at all: a write cut off by a file-size limit (as by a
// full disk) leaves the old file's bytes and mode, and nothing beside it; the write that can
// finish replaces the file, keeps its mode, and goes through a link to the file it leads to.
TEST_F(TQevctl, AnExportThatCannotBeWrittenWholeKeepsTheOldFile) {
  namespace fs = std::filesystem;
  Device.Update([](sim::TDeviceModel& m) { m.Schedule.fill(Day(7, 23)); });
  const std::string folder = Folder() + "export/";
  fs::create_directory(folder);
  const std::string whole = folder + "whole.json";
  ASSERT_EQ(Qevctl({"export", whole}).ExitCode, 0);
  // A limit of one 512-byte block lets the first part of the profile through.
  ASSERT_GT(fs::file_size(whole), 512u);
  const std::string old = R"({"format": "qev-profile", "the old file": true})"
                          "\n";
  const std::string kept = folder + "kept.json";
  std::ofstream(kept, std::ios::binary) << old;
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  const std::string link = folder + "link.json";
  fs::create_symlink("kept.json", link);
  const auto contents = [](const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto mode = [](const std::string& Path) {
    return fs::status(Path).permissions() & fs::perms::mask;
  };
  const auto files = [&folder] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files();
  for (const std::string& target : {kept, link}) {
    const TRunResult limited = RunProgram(
        "/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" --port \"$1\" --json export \"$2\"",
                    QEVCTL_PROGRAM, Device.Path(), target});
    ExpectFailure(limited, 74, target + ": cannot be written: file too large", target);
    EXPECT_EQ(contents(kept), old) << target;
    EXPECT_EQ(mode(kept), fs::perms(0640)) << target;
    EXPECT_EQ(files(), before) << target;
  }
  ASSERT_EQ(Qevctl({"export", link}).ExitCode, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(kept), contents(whole));
  EXPECT_EQ(mode(kept), fs::perms(0640));
  EXPECT_EQ(files(), before);
}

TEST_F(TQevctl, ThePortComesFromDashPOrQevPortAndHelpAndQuietWork) {
  TRunResult run = Qevctl({"-p", Device.Path(), "--json", "status"}, false);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["port"], Device.Path());
  run =
      RunProgram("/usr/bin/env", {"QEV_PORT=" + Device.Path(), QEVCTL_PROGRAM, "--json", "status"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["port"], Device.Path());
  // The option wins over the environment.
  run = RunProgram("/usr/bin/env", {"QEV_PORT=/dev/ttyQEV-none", QEVCTL_PROGRAM, "--port",
                                    Device.Path(), "status"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  run = RunProgram("/usr/bin/env", {"QEV_PORT=/dev/ttyQEV-none", QEVCTL_PROGRAM, "status"});
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_THAT(run.Err, ::testing::HasSubstr("port /dev/ttyQEV-none does not exist"));

  EXPECT_EQ(Qevctl({"help"}, false).Out, Qevctl({"--help"}, false).Out);
  run = Qevctl({"help", "set-day"}, false);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_THAT(run.Out, ::testing::HasSubstr("set-day [OPTIONS] DAY ON OFF"));
  ExpectFailure(Qevctl({"--json", "help", "reboot"}, false), 2, "'reboot' is not a command",
                "help reboot");

  run = Qevctl({"--quiet", "set-day", "fri", "6:00", "-"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(Device.Model().Schedule[5].On.Hour, 6);
  run = Qevctl({"-q", "set-day", "someday", "6:00", "-"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(run.Err, ::testing::HasSubstr("qevctl: 'someday' is not a day"));
  ExpectFailure(Qevctl({"--json", "-q", "status"}), 2, "--quiet and --json exclude each other",
                "quiet json");
}

// A machine of a test's own for an unattended run: its /sys and /dev in a folder (as qevctl's
// QEV_SYS_ROOT and QEV_DEV_ROOT have them), each port a USB device with an identity and a /dev
// entry that leads to a pseudo-terminal, and a state folder for the remembered controllers.
class TFakeMachine {
 public:
  explicit TFakeMachine(const std::string& Root) : FRoot(Root) {
    std::filesystem::create_directories(FRoot + "sys/class/tty");
    std::filesystem::create_directories(FRoot + "dev");
  }

  // The pseudo-terminal Pty as a USB port of the given identity. The entry is named like the
  // terminal's node unless Name is given: the system names a port by the node that its links
  // lead to, which is how the identity of a port reached by a link is found.
  void UsbPort(const std::string& Pty, const std::string& Ids, const std::string& Serial,
               std::string Name = "") {
    namespace fs = std::filesystem;
    const std::string name = Name.empty() ? fs::path(Pty).filename().string() : Name;
    const fs::path device = FRoot + "sys/devices/usb1/1-" + name;
    const fs::path interface = device / ("1-" + name + ":1.0");
    fs::create_directories(interface);
    std::ofstream(device / "idVendor") << Ids.substr(0, 4) << '\n';
    std::ofstream(device / "idProduct") << Ids.substr(5) << '\n';
    std::ofstream(device / "serial") << Serial << '\n';
    std::ofstream(interface / "bInterfaceNumber") << "00\n";
    fs::create_directories(FRoot + "sys/class/tty/" + name);
    fs::create_directory_symlink(interface, FRoot + "sys/class/tty/" + name + "/device");
    fs::create_symlink(Pty, FRoot + "dev/" + name);
  }

  // The udev rule's link to a port.
  void Link(const std::string& Name, const std::string& Port) {
    std::filesystem::create_directories(FRoot + "dev/qev");
    std::filesystem::create_symlink(Port, FRoot + "dev/qev/" + Name);
  }
  void Unlink(const std::string& Name) { std::filesystem::remove(FRoot + "dev/qev/" + Name); }

  // qevctl with this machine's places and no QEV_PORT; the state folder is State when given,
  // and Environment adds variables of the run's own.
  TRunResult Run(const std::vector<std::string>& Arguments, const std::string& State = "",
                 const std::vector<std::string>& Environment = {}) const {
    std::vector<std::string> line{"-u", "QEV_PORT", "QEV_SYS_ROOT=" + FRoot + "sys",
                                  "QEV_DEV_ROOT=" + FRoot + "dev",
                                  "STATE_DIRECTORY=" + (State.empty() ? StateFolder() : State)};
    line.insert(line.end(), Environment.begin(), Environment.end());
    line.emplace_back(QEVCTL_PROGRAM);
    line.insert(line.end(), Arguments.begin(), Arguments.end());
    return RunProgram("/usr/bin/env", line);
  }

  std::string Root() const { return FRoot; }

  std::string StateFolder() const { return FRoot + "state"; }
  std::string Remembered() const {
    std::ifstream in(StateFolder() + "/controllers");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Remember(const std::string& Text) const {
    std::filesystem::create_directories(StateFolder());
    std::ofstream(StateFolder() + "/controllers") << Text;
  }

 private:
  std::string FRoot;
};

// The port list of a machine the test made: every port in the search's order (by name) with
// every key, and the same facts in the text. A machine of USB ports alone has none of the legacy
// ports the search skips, so none is marked.
TEST_F(TQevctl, PortsListsEachPortWithEveryKey) {
  TFakeMachine machine(Folder() + "listed/");
  support::TPty second;
  struct TPort {
    std::string Pty;
    const char* Product;
    const char* Serial;
    std::string Name() const { return std::filesystem::path(Pty).filename().string(); }
  };
  std::vector<TPort> expected{{Device.Path(), "0001", "QEV-0001"}, {second.Path, "0002", "B-2"}};
  for (const TPort& port : expected) {
    machine.UsbPort(port.Pty, std::string("1209:") + port.Product, port.Serial);
  }
  std::sort(expected.begin(), expected.end(),
            [](const TPort& A, const TPort& B) { return A.Name() < B.Name(); });
  const TRunResult text = machine.Run({"ports"});
  const TRunResult run = machine.Run({"--json", "ports"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  const json ports = Json(run)["ports"];
  ASSERT_TRUE(ports.is_array()) << run.Out;
  ASSERT_EQ(ports.size(), expected.size()) << run.Out;
  std::string lines;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const json& port = ports[i];
    for (const char* key :
         {"path", "skipped", "description", "vendor_id", "product_id", "manufacturer", "product",
          "serial_number", "interface", "by_id", "friendly_name"}) {
      EXPECT_TRUE(port.contains(key)) << key << " in " << port;
    }
    const TPort& want = expected[i];
    const std::string path = machine.Root() + "dev/" + want.Name();
    EXPECT_EQ(port["path"], path) << port;
    EXPECT_EQ(port["skipped"], false) << port;
    EXPECT_EQ(port["vendor_id"], "1209") << port;
    EXPECT_EQ(port["product_id"], want.Product) << port;
    EXPECT_EQ(port["serial_number"], want.Serial) << port;
    const std::string description = std::string("1209:") + want.Product + ", serial " + want.Serial;
    EXPECT_EQ(port["description"], description) << port;
    lines += path + "  " + description + "\n";
  }
  EXPECT_EQ(text.Out, lines);
}

// ports --probe with no port named probes as the search does: a terminal that another program
// holds open (here this test, at 9600 baud in line mode) is named as skipped and never opened,
// so it keeps its line settings and receives no byte; the controller beside it answers.
TEST_F(TQevctl, AProbeOfEveryPortLeavesAHeldTerminalAlone) {
  support::TForeignTerminal held(true);
  TFakeMachine machine(Folder() + "probed/");
  machine.UsbPort(held.Path, "1209:0001", "OTHER-7");
  machine.UsbPort(Device.Path(), "1209:0001", "QEV-0001");
  const TRunResult run = machine.Run({"--json", "--timeout", "3", "ports", "--probe"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const json ports = Json(run)["ports"];
  ASSERT_EQ(ports.size(), 2u) << run.Out;
  for (const json& port : ports) {
    const bool controller =
        port["port"] ==
        machine.Root() + "dev/" + std::filesystem::path(Device.Path()).filename().string();
    EXPECT_EQ(port["answers"], controller) << port;
    if (!controller) {
      EXPECT_EQ(port["problem"]["reason"], "skipped") << port;
    }
  }
  EXPECT_TRUE(held.Unchanged()) << "the held terminal's settings changed";
  EXPECT_TRUE(held.Received().empty()) << "bytes reached the held terminal";
}

// What the clock timer runs, with no port: it opens no port but those known to lead to the
// controller, by the udev rule's link or by a USB identity that answered before. Beside the
// controller, a device of the same make (another serial number) is held open at 9600 baud in
// line mode: whatever the run finds, its line settings stay and it receives no byte.
TEST_F(TQevctl, AnUnattendedRunTriesOnlyThePortsKnownToLeadToTheController) {
  support::TForeignTerminal foreign(true);
  const auto expectForeignUntouched = [&](const std::string& Name) {
    EXPECT_TRUE(foreign.Unchanged()) << Name << ": the other device's settings changed";
    EXPECT_TRUE(foreign.Received().empty()) << Name << ": bytes reached the other device";
  };
  TFakeMachine machine(Folder() + "machine/");
  // Listed before the controller (whose entry is named by its terminal's number), so that a
  // lookup that took every port of the make would try it first.
  machine.UsbPort(foreign.Path, "1209:0001", "OTHER-7", "-ttyGPS0");
  machine.UsbPort(Device.Path(), "1209:0001", "QEV-0001");
  const std::vector<std::string> timer{"--json", "sync-time", "--if-drift", "2"};

  // Nothing known (no identity, or only another controller's of the same make): said, with
  // what to set, and exit code 2; nothing is opened.
  for (const std::string& remembered : {std::string(), std::string("1209:0001 QEV-0002\n")}) {
    machine.Remember(remembered);
    const TRunResult unknown = machine.Run(timer);
    expectForeignUntouched(remembered);
    EXPECT_TRUE(Device.Requests().empty()) << remembered;
    ExpectFailure(unknown, 2, "set QEV_PORT (or --port) to the controller's port", remembered);
    EXPECT_THAT(unknown.Err, ::testing::HasSubstr("run 'qevctl status' once as root"));
    EXPECT_THAT(unknown.Err, ::testing::HasSubstr(machine.StateFolder() + "/controllers"));
  }

  // The udev rule's link: the controller answers there, and its identity is remembered.
  machine.Link("controller", Device.Path());
  TRunResult run = machine.Run(timer);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["synced"], false);
  EXPECT_FALSE(Device.Requests().empty());
  EXPECT_THAT(machine.Remembered(), ::testing::HasSubstr("\n1209:0001 QEV-0001\n"));
  expectForeignUntouched("link");

  // Without the link, the remembered identity leads to the controller's port; an identity
  // written by hand in capitals counts the same.
  machine.Unlink("controller");
  for (const std::string& remembered :
       {machine.Remembered(), std::string("# by hand\n1209:0001 OTHER-8\n1209:0001 QEV-0001\n"),
        std::string("1209:0001 QEV-0001")}) {
    machine.Remember(remembered);
    Device.ClearRequests();
    run = machine.Run(timer);
    ASSERT_EQ(run.ExitCode, 0) << remembered << run.Err;
    EXPECT_FALSE(Device.Requests().empty()) << remembered;
    expectForeignUntouched(remembered);
  }

  // A state folder that cannot be made fails nothing; -v says the identity was not remembered.
  machine.Link("controller", Device.Path());
  const std::string notAFolder = Folder() + "machine/not-a-folder";
  std::ofstream(notAFolder) << "x";
  run = machine.Run({"-v", "sync-time", "--if-drift", "2"}, notAFolder + "/state");
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Err, ::testing::HasSubstr("could not be remembered in " + notAFolder +
                                            "/state/controllers: a part of the path is not a "
                                            "folder"));
  expectForeignUntouched("unwritable state");
}

// qevctl udev-rule on the fake machine: the rule for the controller that answered, whose link
// is the one the unattended runs look for; --install writes it into the test's rules folder and
// runs the test's stand-in udevadm for that device; a user who may not write the rules folder is
// refused before any port is opened; a udevadm that fails is told, and the exit code says so.
TEST_F(TQevctl, UdevRuleNamesTheControllersLinkAndInstallReloadsUdev) {
  namespace fs = std::filesystem;
  TFakeMachine machine(Folder() + "udev-machine/");
  machine.UsbPort(Device.Path(), "1209:0001", "QEV-0001");
  const std::string port = machine.Root() + "dev/" + fs::path(Device.Path()).filename().string();
  const std::string rules = Folder() + "udev-rules";
  const std::string log = Folder() + "udevadm.log";
  fs::create_directories(rules);
  const auto udevadm = [&](int Code) {
    const std::string path =
        File("udevadm-" + std::to_string(Code),
             "#!/bin/sh\necho \"$*\" >>'" + log + "'\nexit " + std::to_string(Code) + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return "QEV_UDEVADM=" + path;
  };
  const std::vector<std::string> places{"QEV_UDEV_RULES_DIR=" + rules, udevadm(0)};

  const TRunResult shown = machine.Run({"--port", port, "udev-rule"}, "", places);
  ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
  EXPECT_THAT(shown.Out,
              ::testing::HasSubstr("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1209\", "
                                   "ATTRS{idProduct}==\"0001\", ATTRS{serial}==\"QEV-0001\", "
                                   "SYMLINK+=\"qev/QEV-0001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\", "
                                   "GROUP=\"dialout\", MODE=\"0660\"\n"));
  EXPECT_TRUE(fs::is_empty(rules)) << "printed only, yet installed";
  EXPECT_FALSE(fs::exists(log));

  // The link the rule makes is where an unattended run finds the controller.
  const TRunResult json =
      machine.Run({"--port", port, "--json", "udev-rule", "--uaccess"}, "", places);
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  const std::string link = Json(json)["link"];
  ASSERT_EQ(link.rfind("/dev/qev/", 0), 0u) << link;
  machine.Link(link.substr(9), Device.Path());
  fs::remove_all(machine.StateFolder());
  const TRunResult unattended = machine.Run({"sync-time", "--if-drift", "5"});
  EXPECT_EQ(unattended.ExitCode, 0) << unattended.Err;
  machine.Unlink(link.substr(9));

  const TRunResult installed = machine.Run(
      {"--port", port, "--json", "udev-rule", "--group", "plugdev", "--install"}, "", places);
  ASSERT_EQ(installed.ExitCode, 0) << installed.Err;
  const std::string file = Json(installed)["file"];
  EXPECT_EQ(file, rules + "/70-qev-QEV-0001.rules");
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Json(installed)["rule"]);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  std::ifstream calls(log);
  const std::string ran(std::istreambuf_iterator<char>(calls), {});
  const std::string tty =
      machine.Root() + "sys/class/tty/" + fs::path(Device.Path()).filename().string();
  EXPECT_EQ(ran, "control --reload\ntrigger --action=add " + tty + "\n");

  // udev that does not take the rule: said, with the rule's file, and exit code 74.
  ExpectFailure(machine.Run({"--port", port, "--json", "udev-rule", "--install"}, "",
                            {"QEV_UDEV_RULES_DIR=" + rules, udevadm(1)}),
                74, "but '", "udevadm fails");

  // Not root: refused before the port is opened.
  Device.ClearRequests();
  fs::permissions(rules, fs::perms(0555));
  std::vector<std::string> asUser{"--port", port, "--json", "udev-rule", "--install"};
  TRunResult refused;
  if (geteuid() == 0) {
    // A copy the user nobody may run: the build may sit in a folder only root may enter.
    const TNobodysCopy nobody;
    ASSERT_TRUE(nobody.Ready()) << "qevctl copied for the user nobody";
    refused = nobody.Run(asUser, {"QEV_UDEV_RULES_DIR=" + rules});
  } else {
    refused = machine.Run(asUser, "", places);
  }
  fs::permissions(rules, fs::perms::owner_all);
  ExpectFailure(refused, 2,
                "which only root may change: run it as root (sudo qevctl udev-rule "
                "--install)",
                "not root");
  EXPECT_TRUE(Device.Requests().empty());
}

// The user's own terminal is never taken for the controller's port: /dev/tty, the terminal it
// stands for, and a terminal on the program's standard input; nor is what is no terminal, a
// FIFO or a file. Nothing is written to any of them, the terminal keeps its settings, and
// inotify sees no open of the FIFO or the file.
TEST_F(TQevctl, TheUsersOwnTerminalAndWhatIsNoTerminalAreRefusedAsAPort) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // Held open, so that the master reports bytes only, not the hang-up of the last closer.
  const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(held, &before), 0);
  const std::string folder = Folder() + "not-ports";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = folder + "/file";
  std::ofstream(file) << "not a port";
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);
  TRunOptions controlled;
  controlled.NewSession = true;
  controlled.Stdin = {terminal, "/dev/null"};  // the controlling terminal, no longer stdin
  TRunOptions onStdin;
  onStdin.Stdin = {Device.Path()};
  const std::string ownTerminal =
      " is the terminal this program runs in (its controlling terminal), not a controller's port";
  const struct {
    std::string Port;
    TRunOptions Options;
    std::string Said;
  } cases[] = {
      {"/dev/tty", controlled, "port /dev/tty" + ownTerminal},
      {"tty", controlled, "port tty" + ownTerminal},
      {terminal, controlled, "port " + terminal + ownTerminal},
      {Device.Path(), onStdin, "is the program's own standard input, not a controller's port"},
      {fifo, {}, fifo + " is not a serial port"},
      {file, {}, file + " is not a serial port"},
  };
  for (const auto& c : cases) {
    const TRunResult run = RunProgram(QEVCTL_PROGRAM, {"--json", "--port", c.Port, "status"}, {},
                                      std::chrono::seconds(120), c.Options);
    ExpectFailure(run, 3, c.Said, c.Port);
  }
  pollfd written{master, POLLIN, 0};
  EXPECT_EQ(poll(&written, 1, 0), 0) << "bytes reached the terminal";
  termios after{};
  ASSERT_EQ(tcgetattr(held, &after), 0);
  EXPECT_TRUE(support::TForeignTerminal::Same(before, after)) << "the terminal's settings changed";
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the FIFO or the file was opened";
  close(watch);
  close(held);
  close(master);
  EXPECT_TRUE(Device.Requests().empty());
}

// qevctl with no port searches the machine's list. Here it runs in a mount namespace of its own,
// whose /sys/class/tty lists the ports ttyQEV0 to ttyQEV3 and whose /dev holds them (the
// pseudo-terminals this test made, mounted there) and whose lock folder holds one lock file.
// Exits with qevctl's code; Skip is set when this system gives no such namespace.
TRunResult SearchAmong(const std::vector<std::string>& Terminals, const std::string& LockedName,
                       bool& Skip) {
  const std::vector<std::string> unshare =
      geteuid() == 0 ? std::vector<std::string>{"-m"} : std::vector<std::string>{"-Urm"};
  std::vector<std::string> probe = unshare;
  probe.insert(probe.end(), {"/bin/sh", "-c", "mount -t tmpfs none /mnt"});
  Skip = RunProgram("/usr/bin/unshare", probe).ExitCode != 0;
  if (Skip) return {};
  std::string script =
      "set -e; old=$(mktemp -d); mount --rbind /dev \"$old\"; mount -t tmpfs none /dev; "
      "touch /dev/null; mount --bind \"$old/null\" /dev/null; "
      "mount -t tmpfs none /sys/class/tty; mount -t tmpfs none /run; mkdir /run/lock; "
      "[ -L /var/lock ] || mount -t tmpfs none /var/lock; ";
  for (std::size_t i = 0; i < Terminals.size(); ++i) {
    const std::string name = "ttyQEV" + std::to_string(i);
    script += "touch /dev/" + name + "; mount --bind \"$old/" +
              Terminals[i].substr(PortPathPrefix.size()) + "\" /dev/" + name +
              "; mkdir -p /sys/class/tty/" + name + "/device; ";
  }
  script += "printf '%10d\\n' " + std::to_string(getpid()) + " > /run/lock/LCK.." + LockedName +
            "; exec \"$0\" --verbose --json status";
  std::vector<std::string> arguments = unshare;
  arguments.insert(arguments.end(), {"/bin/sh", "-c", script, QEVCTL_PROGRAM});
  return RunProgram("/usr/bin/unshare", arguments);
}

// Beside the device, the terminals of other programs, at 9600 baud in line mode: one made
// exclusive by the program that holds it, one a lock file gives to a live program, and one
// that nobody holds. The search says which it left alone and why, sends them no byte and
// changes none of their settings; a free one keeps its settings, and with no device among them
// it is probed and gets them back, and the failure names the ports the search left alone.
TEST_F(TQevctl, ASearchLeavesOtherProgramsTerminalsAsItFoundThem) {
  support::TForeignTerminal exclusive(true);
  ASSERT_EQ(ioctl(exclusive.Slave, TIOCEXCL), 0);
  support::TForeignTerminal locked(true);
  support::TForeignTerminal free(false);
  bool skip = false;
  TRunResult run =
      SearchAmong({exclusive.Path, locked.Path, free.Path, Device.Path()}, "ttyQEV1", skip);
  if (skip) GTEST_SKIP() << "this system gives no mount namespace to a test";
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["port"], "/dev/ttyQEV3");
  const std::string pid = std::to_string(getpid());
  EXPECT_THAT(run.Err,
              ::testing::HasSubstr("qevctl: skipping /dev/ttyQEV0: it is held by another program"));
  EXPECT_THAT(run.Err, ::testing::HasSubstr("qevctl: skipping /dev/ttyQEV1: it is held by another "
                                            "program (qevctl_test, PID " +
                                            pid + "): its lock file names the port\n"));
  EXPECT_THAT(run.Err, ::testing::HasSubstr("qevctl: trying /dev/ttyQEV2\nqevctl: trying "
                                            "/dev/ttyQEV3\n"));
  // The exclusive flag may be found only by the open, which the kernel refuses or which
  // changes nothing; the lock file is read before any open.
  EXPECT_THAT(run.Err, ::testing::Not(::testing::HasSubstr("trying /dev/ttyQEV1")));
  for (support::TForeignTerminal* left : {&exclusive, &locked}) {
    EXPECT_TRUE(left->Unchanged()) << left->Path;
    EXPECT_TRUE(left->Received().empty()) << left->Path << " received bytes";
  }
  // Every port is probed at once, so the device may answer before the free terminal's probe
  // goes out, and it is then closed unprobed: only its settings are certain here.
  EXPECT_TRUE(free.Unchanged());

  // With no device, the free terminal (nobody holds it) is surely probed, and gets its
  // settings back.
  support::TForeignTerminal idle(false);
  Device.ClearRequests();
  run = SearchAmong({exclusive.Path, locked.Path, idle.Path}, "ttyQEV1", skip);
  ExpectFailure(run, 1,
                "no QEV CEC RTC controller found on any port (left alone: /dev/ttyQEV0 is "
                "held by another program",
                "nothing found");
  EXPECT_THAT(Json(run)["error"]["message"].get<std::string>(),
              ::testing::HasSubstr("; /dev/ttyQEV1 is held by another program (qevctl_test, PID " +
                                   pid + "): its lock file names the port)"));
  for (support::TForeignTerminal* left : {&exclusive, &locked}) {
    EXPECT_TRUE(left->Unchanged()) << left->Path;
    EXPECT_TRUE(left->Received().empty()) << left->Path << " received bytes";
  }
  EXPECT_TRUE(idle.Unchanged());
  EXPECT_FALSE(idle.Received().empty()) << "the free terminal was probed";
  ioctl(exclusive.Slave, TIOCNXCL);
  EXPECT_TRUE(Device.Requests().empty());
}

// Reading a profile costs time and memory in proportion to its size: a nesting deeper than a
// profile's is refused as soon as it begins, and many keys are read in one pass.
TEST_F(TQevctl, DeepOrWideProfilesAreRefusedCheaply) {
  const int depth = 100000;
  std::string deep;
  for (int i = 0; i < depth; ++i) deep += "{\"a\":";
  deep += "1" + std::string(depth, '}');
  std::string wide = "{";
  for (int i = 0; i < 95000; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  wide += "}";
  ASSERT_LT(wide.size(), 1024u * 1024u);
  const std::string deepFile = File("deep.json", deep);
  const std::string wideFile = File("wide.json", wide);
  // Limits far below what a reader that keeps a path per level, or looks every key up one by
  // one, needs: gigabytes, and 9 to 16 s of processor time for these keys (0.15 s here). The
  // sanitizers reserve more address space than that for themselves and slow every step down.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const std::string limits = "ulimit -v 262144 && ulimit -t 3 && ";
#else
  const std::string limits = "ulimit -t 15 && ";
#endif
  for (const auto& [file, said] :
       {std::pair{deepFile, std::string("a.a.a: nested deeper than a profile goes")},
        std::pair{wideFile, std::string("k0: unknown key")}}) {
    const TRunResult run = RunProgram(
        "/bin/sh", {"-c", limits + "exec \"$0\" --json apply \"$1\"", QEVCTL_PROGRAM, file});
    ExpectFailure(run, 2, said, file);
  }
  EXPECT_TRUE(Device.Requests().empty());
}

// True once the process catches both signals, so that one sent now is the program's to handle.
bool CatchesInterrupts(int Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (caught & wanted) == wanted;
  }
  return false;
}

// SIGTERM and SIGINT end the program where it blocks: reading a profile from a standard input
// that never ends, and waiting for a device that does not answer.
TEST_F(TQevctl, SignalsEndTheProgramWhileItWaits) {
  const std::string fifo = Folder() + "stdin.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing and never written: the program's read of it waits for good.
  const int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const TRunResult reading = RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" --json apply - < \"$1\"", QEVCTL_PROGRAM, fifo}, [&](int Pid) {
        while (!CatchesInterrupts(Pid)) std::this_thread::sleep_for(1ms);
        kill(Pid, SIGTERM);
      });
  close(writer);
  EXPECT_EQ(reading.ExitCode, 130) << reading.Err;
  EXPECT_EQ(Json(reading)["error"]["exit_code"], 130);

  sim::TFaults silent;
  silent.Silent = true;
  Device.SetFaults(silent);
  const TRunResult waiting =
      RunProgram(QEVCTL_PROGRAM, {"--port", Device.Path(), "--json", "status"}, [&](int Pid) {
        while (Device.Requests().empty()) std::this_thread::sleep_for(1ms);
        kill(Pid, SIGINT);
      });
  EXPECT_EQ(waiting.ExitCode, 130) << waiting.Err;
  EXPECT_EQ(Json(waiting)["error"]["exit_code"], 130);
}

// Ctrl-C while the week is written: the program ends after the exchange in progress, each day
// on the device is whole (as it was or as written), and the port is free again.
TEST_F(TQevctl, CtrlCDuringAWeekWriteEndsSoonAndLeavesNoHalfDay) {
  const TScheduleDay before = Day(6, 21);
  Device.Update([&](sim::TDeviceModel& m) { m.Schedule.fill(before); });
  sim::TFaults slow;
  slow.DelayMs = 300;  // the five writes after the signal would take a second and a half
  Device.SetFaults(slow);
  const TRunResult run =
      RunProgram(QEVCTL_PROGRAM, {"--port", Device.Path(), "--json", "set-week", "9:00", "18:00"},
                 [&](int Pid) {
                   // Two days written: the third is on its way when the signal comes.
                   while (Writes() < 2) std::this_thread::sleep_for(1ms);
                   kill(Pid, SIGINT);
                 });
  EXPECT_EQ(run.ExitCode, 130) << run.Err;
  EXPECT_THAT(run.Err, ::testing::HasSubstr("interrupted"));
  EXPECT_EQ(Json(run)["error"]["exit_code"], 130);
  // Every day the message says the device acknowledged holds the new times; the stop cuts the
  // exchange in progress short, so at most the day on its way then holds them unacknowledged.
  const std::string message = Json(run)["error"]["message"];
  const std::string said = "the device acknowledged ";
  const std::size_t from = message.find(said);
  ASSERT_NE(from, std::string::npos) << message;
  const std::string acknowledged =
      message.substr(from + said.size(), message.find(';', from) - from - said.size());
  const auto week = Device.Model().Schedule;
  const char* keys[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  int written = 0;
  int named = 0;
  for (std::size_t d = 0; d < week.size(); ++d) {
    const bool isNew = week[d].Times() == Day(9, 18).Times();
    const bool isNamed = acknowledged.find(keys[d]) != std::string::npos;
    EXPECT_TRUE(isNew || week[d].Times() == before.Times());
    EXPECT_TRUE(isNew || !isNamed) << keys[d] << " named but not held: " << message;
    written += isNew ? 1 : 0;
    named += isNamed ? 1 : 0;
  }
  EXPECT_GE(named, written - 1) << message;
  EXPECT_GE(written, 2);
  EXPECT_LT(written, 7);
  // The signal cut the exchange in progress short, and its reply comes 300 ms late: taken here
  // (the read lasts up to 740 ms), so that it does not meet the next run's ping in one read.
  {
    TComPort port;
    ASSERT_TRUE(port.Open(38400, Device.Path()));
    std::uint8_t late[128];
    port.ReadFrame(late, sizeof(late), PKT_START, PKT_END);
  }
  Device.SetFaults({});
  const TRunResult after = Qevctl({"status", "--verbose"});
  EXPECT_EQ(after.ExitCode, 0) << after.Err;
}

}  // namespace
}  // namespace qev::test
