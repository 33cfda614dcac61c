// The fleet example for real: Debian's ansible-playbook runs examples/ansible/playbook.yml on
// localhost over a local connection, with qevctl and the device simulator on a pseudo-terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "run_program.h"
#include "sim/device_simulator.h"

namespace qev::test {
namespace {

using nlohmann::json;

class TAnsible : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = ::testing::TempDir() + "qevctl-ansible-XXXXXX";
    Folder = std::string(mkdtemp(path.data())) + "/";
    std::ofstream(Folder + "inventory.ini") << "[displays]\nlocalhost ansible_connection=local "
                                               "ansible_python_interpreter=/usr/bin/python3\n";
    std::ofstream(Folder + "ansible.cfg") << "[defaults]\n";
    // Ansible's own files go to this test's folder, and its report is one JSON document.
    setenv("ANSIBLE_CONFIG", (Folder + "ansible.cfg").c_str(), 1);
    setenv("ANSIBLE_LOCAL_TEMP", (Folder + "tmp").c_str(), 1);
    setenv("ANSIBLE_REMOTE_TEMP", (Folder + "tmp").c_str(), 1);
    setenv("ANSIBLE_STDOUT_CALLBACK", "json", 1);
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
    const json report = json::parse(run.Out, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << run.Out;
    if (report.is_discarded()) return false;
    for (const json& task : report["plays"][0]["tasks"]) {
      if (task["task"]["name"] == "Apply the profile to the controller") {
        return task["hosts"]["localhost"]["changed"].get<bool>();
      }
    }
    ADD_FAILURE() << "no apply task in " << run.Out;
    return false;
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
