// The fleet example for real: Debian's ansible-playbook runs examples/ansible/playbook.yml on
// localhost over a local connection, with qevctl and the device simulator on a pseudo-terminal.
// Everything the playbook needs comes from an inventory of the test's own, as a fleet's would.
// The timers it enables are enabled by systemd's own systemctl, offline, in a root of the test's
// that holds the package's units: the playbook finds that systemctl first on its PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/packets.h"
#include "run_program.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"

namespace qev::test {
namespace {

std::string Read(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TAnsible : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = ::testing::TempDir() + "qevctl-ansible-XXXXXX";
    Folder = std::string(mkdtemp(path.data())) + "/";
    Root = Folder + "root/";
    Profile = Folder + "profile.json";
    Deployed = Folder + "hosts/profile.json";
    std::ofstream(Profile) << Read(QEV_EXAMPLE_PROFILE);
    std::ofstream(Folder + "inventory.ini")
        << "[displays]\nlocalhost ansible_connection=local "
           "ansible_python_interpreter=/usr/bin/python3 qev_port="
        << Device.Path() << "\n\n[displays:vars]\nqevctl=" << QEVCTL_PROGRAM
        << "\nqev_profile=" << Profile << "\nqev_profile_dest="
        << Deployed
        // The clock timer's settings live in the machine's /etc/default.
        << "\nqev_sync_time=false\n";
    namespace fs = std::filesystem;
    fs::create_directories(Root + "lib/systemd/system");
    fs::copy(QEV_UNITS_DIR, Root + "lib/systemd/system");
    fs::create_directories(Folder + "bin");
    std::ofstream(Folder + "bin/systemctl")
        << "#!/bin/sh\nexec " << QEV_SYSTEMCTL << " --root='" << Root << "' \"$@\"\n";
    fs::permissions(Folder + "bin/systemctl", fs::perms::owner_all);
    const char* searched = std::getenv("PATH");
    setenv(
        "PATH",
        (Folder + "bin:" + std::string(searched != nullptr ? searched : "/usr/bin:/bin")).c_str(),
        1);
    // What cannot be done offline (starting a timer) is then a warning of the systemd module.
    setenv("SYSTEMD_OFFLINE", "1", 1);
    std::ofstream(Folder + "ansible.cfg") << "[defaults]\n";
    // Ansible's own files go to this test's folder; its report is the default screen output,
    // without colours.
    setenv("ANSIBLE_CONFIG", (Folder + "ansible.cfg").c_str(), 1);
    setenv("ANSIBLE_LOCAL_TEMP", (Folder + "tmp").c_str(), 1);
    setenv("ANSIBLE_REMOTE_TEMP", (Folder + "tmp").c_str(), 1);
    setenv("ANSIBLE_STDOUT_CALLBACK", "default", 1);
    setenv("ANSIBLE_NOCOLOR", "1", 1);
    setenv("HOME", Folder.c_str(), 1);
  }

  TRunResult Play(const std::vector<std::string>& Extra = {}) {
    std::vector<std::string> args{"-i", Folder + "inventory.ini", QEV_PLAYBOOK};
    args.insert(args.end(), Extra.begin(), Extra.end());
    return RunProgram(QEV_ANSIBLE_PLAYBOOK, args);
  }

  // What a task did on the host, from the playbook's report: the task's header, then one line
  // per host, "changed: [localhost]", "ok: [localhost]" or "skipping: [localhost]".
  static std::string TaskResult(const std::string& Report, const std::string& Task) {
    const std::string header = "TASK [" + Task + "]";
    const std::size_t task = Report.find(header);
    if (task == std::string::npos) return "no task";
    const std::size_t next = Report.find("\n\n", task + header.size());
    const std::string result = Report.substr(task, next == std::string::npos ? next : next - task);
    for (const char* word : {"changed", "ok", "skipping", "fatal"}) {
      if (result.find("\n" + std::string(word) + ": [localhost]") != std::string::npos) return word;
    }
    return result;
  }

  // Whether the apply task changed the host.
  bool ApplyChanged(const std::vector<std::string>& Extra = {}) {
    const TRunResult run = Play(Extra);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    const std::string result = TaskResult(run.Out, "Apply the profile to the controller");
    EXPECT_TRUE(result == "changed" || result == "ok") << result << run.Out;
    return result == "changed";
  }

  // The health timer of the simulator's port, where systemctl enable links it.
  std::string HealthTimerLink() const {
    std::string instance = Device.Path().substr(1);
    for (char& c : instance) c = c == '/' ? '-' : c;
    return Root + "etc/systemd/system/timers.target.wants/qev-health@" + instance + ".timer";
  }

  std::size_t Writes() {
    std::size_t count = 0;
    for (const auto& request : Device.Requests()) {
      const std::uint8_t code = request.empty() ? 0 : request[0];
      count += code == cmdSetOnOffTime || code == cmdSetCecParams ? 1 : 0;
    }
    return count;
  }

  std::string Folder;
  std::string Root;      // the host's systemd units, as systemctl --root sees them
  std::string Profile;   // on the machine that runs Ansible
  std::string Deployed;  // where the host keeps it
  sim::TDeviceSimulator Device;
};

TEST_F(TAnsible, TheInventoryAloneDrivesAppliedUnchangedCheckedAndApplied) {
  EXPECT_TRUE(ApplyChanged());
  sim::TDeviceModel held = Device.Model();
  EXPECT_EQ(held.LogicalAddress, 4);
  EXPECT_EQ(held.HdmiInput, 2);
  EXPECT_EQ(held.Schedule[1].Times(), (TDayTimes{support::At(7, 0), support::At(23, 0)}));
  EXPECT_EQ(held.Schedule[6].Times(), (TDayTimes{support::At(9, 0), support::At(23, 30)}));
  EXPECT_EQ(held.Schedule[0].Times(), TDayTimes{});
  EXPECT_EQ(Read(Deployed), Read(Profile));

  EXPECT_FALSE(ApplyChanged());

  // An edit of the profile: check mode predicts it from the profile to be deployed, and
  // neither the host's copy nor the device changes.
  const std::string before = Read(Profile);
  std::string edited = before;
  const std::string from = "\"logical_address\": 4";
  ASSERT_NE(edited.find(from), std::string::npos);
  edited.replace(edited.find(from), from.size(), "\"logical_address\": 7");
  std::ofstream(Profile, std::ios::trunc) << edited;
  Device.ClearRequests();
  EXPECT_TRUE(ApplyChanged({"--check"}));
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(Device.Model().LogicalAddress, 4);
  EXPECT_EQ(Read(Deployed), before);

  EXPECT_TRUE(ApplyChanged());
  EXPECT_EQ(Device.Model().LogicalAddress, 7);
  EXPECT_EQ(Read(Deployed), edited);
}

// The health timer of the host's port: check mode predicts it without enabling anything, the run
// enables it (the package's template, by the port's instance), a second check finds nothing to
// do; switched off, or without a port, which the timer never searches for, nothing is enabled.
TEST_F(TAnsible, CheckModePredictsTheHealthTimerThatTheRunEnables) {
  constexpr const char* kTask = "Read the controller's health every minute";
  const std::string link = HealthTimerLink();

  TRunResult run = Play({"--check"});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_EQ(TaskResult(run.Out, kTask), "changed") << run.Out;
  EXPECT_FALSE(std::filesystem::is_symlink(link));

  run = Play();
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_EQ(TaskResult(run.Out, kTask), "changed") << run.Out;
  ASSERT_TRUE(std::filesystem::is_symlink(link)) << link;
  EXPECT_EQ(std::filesystem::read_symlink(link), "/lib/systemd/system/qev-health@.timer");

  run = Play({"--check"});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_EQ(TaskResult(run.Out, kTask), "ok") << run.Out;
}

TEST_F(TAnsible, NoHealthTimerWhenSwitchedOffOrWithoutAPort) {
  const struct {
    const char* Vars;
    int ExitCode;
    const char* Health;  // what the health task did
  } cases[] = {
      // Refused before the profile is copied or applied.
      {"qev_port=", 2, "no task"},
      {"qev_health=false", 0, "skipping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Vars);
    Device.ClearRequests();
    const TRunResult run = Play({"-e", c.Vars});
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    EXPECT_EQ(TaskResult(run.Out, "Read the controller's health every minute"), c.Health);
    EXPECT_FALSE(std::filesystem::exists(HealthTimerLink()));
    if (c.ExitCode != 0) {
      EXPECT_NE(run.Out.find("qev_health needs qev_port"), std::string::npos) << run.Out;
      EXPECT_FALSE(std::filesystem::exists(Deployed));
      EXPECT_EQ(Writes(), 0u);
    }
  }
}

}  // namespace
}  // namespace qev::test
