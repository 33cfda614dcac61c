// The fleet example for real: Debian's ansible-playbook runs examples/ansible/playbook.yml on
// localhost over a local connection, with qevctl and the device simulator on a pseudo-terminal.
// Everything the playbook needs comes from an inventory of the test's own, as a fleet's would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "protocol/qcr_packets.h"
#include "run_program.h"
#include "sim/device_simulator.h"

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
    Profile = Folder + "profile.json";
    Deployed = Folder + "hosts/profile.json";
    std::ofstream(Profile) << Read(QEV_EXAMPLE_PROFILE);
    std::ofstream(Folder + "inventory.ini")
        << "[displays]\nlocalhost ansible_connection=local "
           "ansible_python_interpreter=/usr/bin/python3 qev_port="
        << Device.Path() << "\n\n[displays:vars]\nqevctl=" << QEVCTL_PROGRAM
        << "\nqev_profile=" << Profile << "\nqev_profile_dest="
        << Deployed
        // No systemd to start the clock timer here.
        << "\nqev_sync_time=false\n";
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

  // Whether the apply task changed the host, from the playbook's report.
  bool ApplyChanged(const std::vector<std::string>& Extra = {}) {
    std::vector<std::string> args{"-i", Folder + "inventory.ini", QEV_PLAYBOOK};
    args.insert(args.end(), Extra.begin(), Extra.end());
    const TRunResult run = RunProgram(QEV_ANSIBLE_PLAYBOOK, args);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // The task's header, then one line per host: "changed: [localhost]" or "ok: [localhost]".
    const std::string header = "TASK [Apply the profile to the controller]";
    const std::size_t task = run.Out.find(header);
    if (task == std::string::npos) {
      ADD_FAILURE() << "no apply task in " << run.Out;
      return false;
    }
    const std::size_t next = run.Out.find("\n\n", task + header.size());
    const std::string result = run.Out.substr(task, next == std::string::npos ? next : next - task);
    EXPECT_NE(result.find("[localhost]"), std::string::npos) << result;
    return result.find("\nchanged: [localhost]") != std::string::npos;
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
  std::string Profile;   // on the machine that runs Ansible
  std::string Deployed;  // where the host keeps it
  sim::TDeviceSimulator Device;
};

TEST_F(TAnsible, TheInventoryAloneDrivesAppliedUnchangedCheckedAndApplied) {
  EXPECT_TRUE(ApplyChanged());
  sim::TDeviceModel held = Device.Model();
  EXPECT_EQ(held.LogicalAddress, 4);
  EXPECT_EQ(held.HdmiInput, 2);
  const auto& monday = held.Schedule[1];
  EXPECT_EQ(monday.OnEnabled, 1);
  EXPECT_EQ(monday.OnHour, 7);
  EXPECT_EQ(monday.OffHour, 23);
  const auto& saturday = held.Schedule[6];
  EXPECT_EQ(saturday.OnHour, 9);
  EXPECT_EQ(saturday.OffMinute, 30);
  EXPECT_EQ(held.Schedule[0].OnEnabled, 0);
  EXPECT_EQ(held.Schedule[0].OffEnabled, 0);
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

}  // namespace
}  // namespace qev::test
