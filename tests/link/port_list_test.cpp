#include "link/port_list.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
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

TEST(SystemPorts, MachineListHoldsNoVirtualTerminals) {
  for (const std::string& name : SystemPortList()) {
    EXPECT_FALSE(name == "console" || name == "ptmx" || name == "tty" ||
                 (name.rfind("tty", 0) == 0 && name.size() > 3 && std::isdigit(name[3])))
        << name;
  }
}

TEST(PortNames, PathsPrefixEachNameInOrder) {
  EXPECT_EQ(PortPathPrefix, "/dev/");
  EXPECT_THAT(PortPaths({"ttyUSB1", "ttyACM0", "ttyUSB1", ""}),
              ElementsAre("/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/"));
  EXPECT_THAT(PortPaths({}), IsEmpty());
  EXPECT_THAT(SearchSkippedPorts(), ElementsAre("/dev/ttyS0", "/dev/ttyS1"));
  const std::vector<std::string> design = DesignTimePortPaths();
  ASSERT_EQ(design.size(), 25u);
  EXPECT_EQ(design.front(), "/dev/ttyS0");
  EXPECT_EQ(design[10], "/dev/ttyS10");
  EXPECT_EQ(design.back(), "/dev/ttyS24");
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
