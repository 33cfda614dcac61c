// qevctl as a user runs it: the program itself against the device simulator on a
// pseudo-terminal, its output read back (JSON parsed), its exit codes, and what reached the
// device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/settings.h"
#include "link/com_port.h"
#include "link/port_info.h"
#include "link/port_list.h"
#include "protocol/qcr_packets.h"
#include "run_program.h"
#include "sim/device_simulator.h"

namespace qev::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

bool IsWrite(const std::vector<std::uint8_t>& Request) {
  const std::uint8_t code = Request.empty() ? 0 : Request[0];
  return code == cmdSetOnOffTime || code == cmdSetCecParams || code == cmdSetCurrentTime ||
         code == cmdSetTvPower;
}

TGetOnOffTimeResponsePacketData Day(int OnHour, int OffHour) {
  TGetOnOffTimeResponsePacketData d;
  d.OnEnabled = OnHour >= 0 ? 1 : 0;
  d.OnHour = static_cast<std::uint8_t>(OnHour >= 0 ? OnHour : 0);
  d.OffEnabled = OffHour >= 0 ? 1 : 0;
  d.OffHour = static_cast<std::uint8_t>(OffHour >= 0 ? OffHour : 0);
  return d;
}

bool SameTimes(const TGetOnOffTimeResponsePacketData& A, const TGetOnOffTimeResponsePacketData& B) {
  return A.OnEnabled == B.OnEnabled && A.OnHour == B.OnHour && A.OnMinute == B.OnMinute &&
         A.OnSecond == B.OnSecond && A.OffEnabled == B.OffEnabled && A.OffHour == B.OffHour &&
         A.OffMinute == B.OffMinute && A.OffSecond == B.OffSecond;
}

class TQevctl : public ::testing::Test {
 protected:
  TRunResult Qevctl(std::vector<std::string> Arguments, bool OnDevice = true) {
    if (OnDevice) Arguments.insert(Arguments.begin(), {"--port", Device.Path()});
    return RunProgram(QEVCTL_PROGRAM, Arguments);
  }

  static json Json(const TRunResult& Run) { return json::parse(Run.Out, nullptr, false); }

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
  EXPECT_THAT(lines.Out, ::testing::HasSubstr("CEC logical address: 5\n"));
  EXPECT_EQ(Writes(), 0u);
}

TEST_F(TQevctl, SettingCommandsReachTheDeviceAndReportWhatChanged) {
  TRunResult run = Qevctl({"--json", "set-day", "wed", "7:15", "-"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], true);
  EXPECT_EQ(Json(run)["changes"][0]["item"], "wed");
  EXPECT_TRUE(SameTimes(Device.Model().Schedule[3], [] {
    auto d = Day(7, -1);
    d.OnMinute = 15;
    return d;
  }()));
  // The window's Russian day names name the same day; the same value again writes nothing.
  Device.ClearRequests();
  run = Qevctl({"--json", "set-day", "Ср", "07:15:00", "-"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], false);
  EXPECT_EQ(Writes(), 0u);

  run = Qevctl({"set-week", "8:00", "22:30"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  for (const auto& day : Device.Model().Schedule) {
    EXPECT_EQ(day.OnHour, 8);
    EXPECT_EQ(day.OffHour, 22);
    EXPECT_EQ(day.OffMinute, 30);
  }
  run = Qevctl({"set-cec", "b", "6"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Device.Model().LogicalAddress, 0xB);
  EXPECT_EQ(Device.Model().HdmiInput, 6);

  run = Qevctl({"tv", "on"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  run = Qevctl({"--json", "tv", "status"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(Json(run)["tv_power"].get<std::string>(), ::testing::AnyOf("on", "switching-on"));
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
  for (const auto& request : other.Requests()) EXPECT_FALSE(IsWrite(request));

  run = apply({});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Json(run)["changed"], true);
  for (std::size_t d = 0; d < 7; ++d) {
    EXPECT_TRUE(SameTimes(other.Model().Schedule[d], Device.Model().Schedule[d])) << d;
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
TEST_F(TQevctl, PortsListsEachPortWithEveryKey) {
  const std::vector<std::string> machine = PortPaths(SystemPortList());
  const TRunResult text = Qevctl({"ports"}, false);
  const TRunResult run = Qevctl({"--json", "ports"}, false);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  const json ports = Json(run)["ports"];
  ASSERT_TRUE(ports.is_array()) << run.Out;
  ASSERT_EQ(ports.size(), machine.size()) << run.Out;
  std::string lines;
  const auto& skipped = SearchSkippedPorts();
  for (std::size_t i = 0; i < machine.size(); ++i) {
    const json& port = ports[i];
    for (const char* key :
         {"path", "skipped", "description", "vendor_id", "product_id", "manufacturer", "product",
          "serial_number", "interface", "by_id", "friendly_name"}) {
      EXPECT_TRUE(port.contains(key)) << key << " in " << port;
    }
    EXPECT_EQ(port["path"], machine[i]);
    const std::string description = PortDescriptionText(SystemPortInfo(machine[i]));
    const bool skip = std::find(skipped.begin(), skipped.end(), machine[i]) != skipped.end();
    EXPECT_EQ(port["skipped"], skip) << machine[i];
    lines += machine[i];
    if (!description.empty()) lines += "  " + description;
    if (skip) lines += " (skipped by the search)";
    lines += '\n';
  }
  EXPECT_EQ(text.Out, machine.empty() ? "no serial ports\n" : lines);
  if (machine.empty()) GTEST_SKIP() << "the machine lists no serial port: no keys to check";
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
      {"time-number", with("\"07:00:00\"", "700"), "schedule.mon.on: must be a time text or null"},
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
  EXPECT_THAT(missing.Err, ::testing::HasSubstr("cannot be read"));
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
  EXPECT_THAT(run.Err, ::testing::HasSubstr("write thu: the device did not acknowledge it"));
  EXPECT_EQ(Json(run)["error"]["exit_code"], 1);
  EXPECT_EQ(Device.Model().Schedule[4].OnEnabled, 0);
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

// Ctrl-C while the week is written: the program ends after the exchange in progress, each day
// on the device is whole (as it was or as written), and the port is free again.
TEST_F(TQevctl, CtrlCDuringAWeekWriteEndsSoonAndLeavesNoHalfDay) {
  const TGetOnOffTimeResponsePacketData before = Day(6, 21);
  Device.Update([&](sim::TDeviceModel& m) { m.Schedule.fill(before); });
  sim::TFaults slow;
  slow.DelayMs = 300;  // the five writes after the signal would take a second and a half
  Device.SetFaults(slow);
  const TRunResult run = RunProgram(
      QEVCTL_PROGRAM, {"--port", Device.Path(), "set-week", "9:00", "18:00"}, [&](int Pid) {
        // Two days written: the third is on its way when the signal comes.
        while (Writes() < 2) std::this_thread::sleep_for(1ms);
        kill(Pid, SIGINT);
      });
  EXPECT_EQ(run.ExitCode, 130) << run.Err;
  EXPECT_THAT(run.Err, ::testing::HasSubstr("interrupted"));
  const auto week = Device.Model().Schedule;
  int written = 0;
  for (const auto& day : week) {
    const bool isNew = SameTimes(day, Day(9, 18));
    EXPECT_TRUE(isNew || SameTimes(day, before));
    written += isNew ? 1 : 0;
  }
  EXPECT_GE(written, 2);
  EXPECT_LT(written, 7);
  // The message names the days the device acknowledged: each of them holds the new times, and
  // at most the one on its way when the signal came holds them unnamed.
  const std::string::size_type from = run.Err.find("days acknowledged: ");
  ASSERT_NE(from, std::string::npos) << run.Err;
  const std::string named =
      run.Err.substr(from + 19, run.Err.find_first_of(";\n", from) - from - 19);
  int acknowledged = 0;
  for (std::size_t d = 0; d < 7; ++d) {
    if (named.find(cli::kDayKeys[d]) == std::string::npos) continue;
    ++acknowledged;
    EXPECT_TRUE(SameTimes(week[d], Day(9, 18))) << cli::kDayKeys[d] << " named but not held";
  }
  EXPECT_GE(acknowledged, written - 1) << run.Err;
  Device.SetFaults({});
  EXPECT_EQ(Qevctl({"status"}).ExitCode, 0);
}

}  // namespace
}  // namespace qev::test
