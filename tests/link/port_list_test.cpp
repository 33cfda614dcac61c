#include "link/port_list.h"

#include <linux/capability.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qev {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A small copy of the kernel's tty class and device tree in a temporary folder. The /dev root of
// the tree holds no real terminals, so a legacy 8250 port there never answers as a UART: its
// node is missing (open fails) or a plain file (the serial query fails).
// Takes CAP_SYS_ADMIN out of the calling thread's effective capabilities; a process without it
// has nothing to drop. Capabilities are per thread, so the rest of the test keeps its own.
bool DropAdministratorRight() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
  return syscall(SYS_capset, &header, data) == 0;
}

class SysfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() /
           ("qev_link_sysfs_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    fs::create_directories(Tty());
    fs::create_directories(Dev());
    fs::create_directories(Root / "drivers/serial8250");
    fs::create_directories(Root / "drivers/port");
    fs::create_directories(Root / "drivers/ctrl");
    fs::create_directories(Root / "drivers/cdc_acm");
  }
  void TearDown() override { fs::remove_all(Root); }

  fs::path Tty() const { return Root / "class/tty"; }
  fs::path Dev() const { return Root / "dev"; }

  // A device folder, optionally bound to a driver of the tree.
  fs::path Device(const std::string& Rel, const std::string& Driver = "") {
    const fs::path dir = Root / "devices" / Rel;
    fs::create_directories(dir);
    if (!Driver.empty()) fs::create_directory_symlink(Root / "drivers" / Driver, dir / "driver");
    return dir;
  }

  // A class entry, as the kernel makes it: a link to the tty's folder below its device.
  void Entry(const std::string& Name, const fs::path& Dev) {
    const fs::path ttyDir = Dev.empty() ? Root / "devices/virtual/tty" / Name : Dev / "tty" / Name;
    fs::create_directories(ttyDir);
    if (!Dev.empty()) fs::create_directory_symlink(Dev, ttyDir / "device");
    fs::create_directory_symlink(ttyDir, Tty() / Name);
  }

  std::vector<std::string> List() const { return LinuxPortList(Tty().string(), Dev().string()); }

  fs::path Root;
};

TEST_F(SysfsTree, ListsPortsWithADeviceInNameOrder) {
  Entry("ttyUSB2", Device("pci0/usb1/1-2", "cdc_acm"));
  Entry("ttyACM0", Device("pci0/usb1/1-1", "cdc_acm"));
  Entry("ttyUSB10", Device("pci0/usb1/1-3"));  // a device without a bound driver still counts
  Entry("ttyUSB0", Device("pci0/usb1/1-4", "cdc_acm"));
  Entry("tty0", {});
  Entry("console", {});
  Entry("ptmx", {});
  fs::create_directories(Tty() / "ttyX");  // a plain folder without a device link
  EXPECT_THAT(List(), ElementsAre("ttyACM0", "ttyUSB0", "ttyUSB10", "ttyUSB2"));
}

TEST_F(SysfsTree, LeavesOutLegacy8250PortsWithoutAUart) {
  // Older kernels: the port's device is the 8250 platform device itself.
  const fs::path legacy = Device("platform/serial8250", "serial8250");
  Entry("ttyS0", legacy);
  Entry("ttyS1", legacy);
  std::ofstream(Dev() / "ttyS1") << "";  // opens, but answers no serial query
  // Newer kernels: a port device and a controller device sit between the tty and the driver.
  Entry("ttyS2", Device("platform/serial8250/serial8250:0/serial8250:0.2", "port"));
  fs::create_directory_symlink(Root / "drivers/ctrl",
                               Root / "devices/platform/serial8250/serial8250:0/driver");
  // A port that some other driver declared has its UART and is kept without being opened.
  Entry("ttyS3", Device("pnp0/00:03", "port"));
  Entry("ttyACM0", Device("pci0/usb1/1-1", "cdc_acm"));
  EXPECT_THAT(List(), ElementsAre("ttyACM0", "ttyS3"));
}

// A legacy port held exclusively by a program cannot be opened to ask it, but it is a port of
// the machine all the same: the search and a reconnect to the port this program holds need it
// in the list. The holder here is a pseudo-terminal in exclusive mode, asked without the
// administrator's right to open it anyway (dropped for the asking thread only).
TEST_F(SysfsTree, KeepsALegacyPortThatIsHeldExclusively) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ioctl(slave, TIOCEXCL), 0);
  fs::create_symlink(ttyname(slave), Dev() / "ttyS4");
  Entry("ttyS4", Device("platform/serial8250", "serial8250"));
  std::vector<std::string> listed;
  std::thread([&] {
    ASSERT_TRUE(DropAdministratorRight());
    listed = List();
  }).join();
  close(slave);
  close(master);
  EXPECT_THAT(listed, ElementsAre("ttyS4"));
}

TEST_F(SysfsTree, ReadsTheTreeAnewAtEachCall) {
  Entry("ttyACM0", Device("pci0/usb1/1-1", "cdc_acm"));
  EXPECT_THAT(List(), ElementsAre("ttyACM0"));
  Entry("ttyACM1", Device("pci0/usb1/1-2", "cdc_acm"));
  EXPECT_THAT(List(), ElementsAre("ttyACM0", "ttyACM1"));
  fs::remove(Tty() / "ttyACM0");
  EXPECT_THAT(List(), ElementsAre("ttyACM1"));
  fs::remove_all(Tty());
  EXPECT_THAT(List(), IsEmpty());
}

bool IsVirtualTerminal(const std::string& Name) {
  return Name == "console" || Name == "ptmx" || Name == "tty" ||
         (Name.rfind("tty", 0) == 0 && Name.size() > 3 && std::isdigit(Name[3]));
}

// The kernel's tty class always holds the console and the terminal multiplexer, so the
// machine's list is asked to leave out something that is there.
TEST(SystemPorts, MachineListHoldsNoVirtualTerminals) {
  std::size_t virtualTerminals = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    if (IsVirtualTerminal(entry.path().filename().string())) ++virtualTerminals;
  }
  ASSERT_GT(virtualTerminals, 0u) << "no virtual terminal in /sys/class/tty";
  for (const std::string& name : SystemPortList()) EXPECT_FALSE(IsVirtualTerminal(name)) << name;
}

TEST(PortNames, PathsPrefixEachNameInOrder) {
  EXPECT_EQ(PortPathPrefix, "/dev/");
  EXPECT_THAT(PortPaths({"ttyUSB1", "ttyACM0", "ttyUSB1", ""}),
              ElementsAre("/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/"));
  EXPECT_THAT(PortPaths({}), IsEmpty());
  EXPECT_THAT(SearchSkippedPorts(), ElementsAre("/dev/ttyS0", "/dev/ttyS1"));
}

TEST(PortNames, PortListedComparesTheWholeNameAfterDroppingThePrefixLength) {
  struct Case {
    std::string Name;
    std::vector<std::string> Listed;
    bool Expected;
  };
  const std::vector<std::string> usb{"ttyACM0", "ttyUSB0"};
  const Case cases[] = {
      {"/dev/ttyUSB0", usb, true},
      {"ttyUSB0", usb, true},
      {"/dev/ttyusb0", usb, false},
      {"/dev/ttyUSB0 ", usb, false},
      {"/dev/ttyUSB", usb, false},
      {"USB0", usb, false},
      {"/dev/ttyUSB0x", usb, false},
      // The prefix later in the name: its first five characters go all the same.
      {"ab/dev/ttyUSB0", usb, false},
      {"ab/dev/ttyUSB0", {"v/ttyUSB0"}, true},
      {"/dev//dev/ttyUSB0", usb, false},
      {"/dev/", {"ttyUSB0", ""}, true},
      {"/dev/", usb, false},
      {"", {""}, true},
      {"/dev/ttyUSB0", {}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    int calls = 0;
    const TPortLister lister = [&] {
      ++calls;
      return c.Listed;
    };
    EXPECT_EQ(PortListed(c.Name, lister), c.Expected) << '"' << c.Name << '"';
    EXPECT_EQ(calls, 1) << "the list is read once per question";
  }
}

TEST(PortNames, PortListedWithoutAListerIsFalse) {
  EXPECT_FALSE(PortListed("/dev/ttyUSB0", TPortLister{}));
}

}  // namespace
}  // namespace qev
