// The fleet example for real: Debian's ansible-playbook runs examples/ansible/playbook.yml on
// localhost over a local connection, with qevctl and the device simulator on a pseudo-terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "run_program.h"
#include "sim/device_simulator.h"

namespace qev::test {
namespace {

class TAnsible : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = ::testing::TempDir() + "qevctl-ansible-XXXXXX";
    Folder = std::string(mkdtemp(path.data())) + "/";
    std::ofstream(Folder + "inventory.ini") << "[displays]\nlocalhost ansible_connection=local "
                                               "ansible_python_interpreter=/usr/bin/python3\n";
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
  bool ApplyChanged() {
    const TRunResult run =
        RunProgram(QEV_ANSIBLE_PLAYBOOK,
                   {"-i", Folder + "inventory.ini", QEV_PLAYBOOK, "-e",
                    std::string("qevctl=") + QEVCTL_PROGRAM, "-e", "qev_port=" + Device.Path(),
                    "-e", "qev_profile_dest=" + Folder + "hosts/profile.json"});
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

  std::string Folder;
  sim::TDeviceSimulator Device;
};

TEST_F(TAnsible, TheFirstRunChangesTheDeviceToTheProfileAndTheSecondChangesNothing) {
  EXPECT_TRUE(ApplyChanged());
  const sim::TDeviceModel held = Device.Model();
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

  EXPECT_FALSE(ApplyChanged());
}

}  // namespace
}  // namespace qev::test
