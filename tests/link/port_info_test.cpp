#include "link/port_info.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/port_list.h"

namespace qev {
namespace {

namespace fs = std::filesystem;

// The kernel's view of two USB ports in a temporary folder, laid out as sysfs has them: a USB
// CDC device (the tty sits on the interface) and a USB-serial adapter (a port device of the
// serial driver sits between the interface and the tty), with udev's /dev/serial/by-id links.
class UsbSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() /
           ("qev_port_info_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    fs::create_directories(Root / "class/tty");
    fs::create_directories(ById());
  }
  void TearDown() override { fs::remove_all(Root); }

  fs::path ById() const { return Root / "dev/serial/by-id"; }

  static void Write(const fs::path& File, const std::string& Text) {
    std::ofstream(File) << Text << '\n';
  }

  // A USB device below the host controller with its ids and, where given, its strings.
  fs::path UsbDevice(const std::string& Port, const std::string& Vendor, const std::string& Product,
                     const std::string& Maker, const std::string& Name, const std::string& Serial) {
    const fs::path dir = Root / "devices/pci0000:00/0000:00:14.0/usb1" / Port;
    fs::create_directories(dir);
    Write(dir / "idVendor", Vendor);
    Write(dir / "idProduct", Product);
    if (!Maker.empty()) Write(dir / "manufacturer", Maker);
    if (!Name.empty()) Write(dir / "product", Name);
    if (!Serial.empty()) Write(dir / "serial", Serial);
    return dir;
  }

  static fs::path Interface(const fs::path& Device, const std::string& Number) {
    const fs::path dir =
        Device / (Device.filename().string() + ":1." + std::to_string(std::stoi(Number)));
    fs::create_directories(dir);
    Write(dir / "bInterfaceNumber", Number);
    return dir;
  }

  // The tty below its device, its class entry, its /dev node and, when given, its by-id link.
  void Tty(const std::string& Name, const fs::path& Device, const std::string& Link = "") {
    const fs::path dir = Device / "tty" / Name;
    fs::create_directories(dir);
    fs::create_directory_symlink(Device, dir / "device");
    fs::create_directory_symlink(dir, Root / "class/tty" / Name);
    Write(Root / "dev" / Name, "");
    if (!Link.empty()) fs::create_symlink("../../" + Name, ById() / Link);
  }

  TPortInfo Describe(const std::string& Name) const {
    return LinuxPortInfo(Name, (Root / "class/tty").string(), ById().string());
  }

  void MakeCdcAndAdapter() {
    const fs::path cdc = UsbDevice("1-2", "1209", "0001", "QEV", "USB RTC controller", "A1B2C3");
    Tty("ttyACM0", Interface(cdc, "00"), "usb-QEV_USB_RTC_controller_A1B2C3-if00");
    const fs::path ftdi = UsbDevice("1-3", "0403", "6001", "FTDI", "FT232R USB UART", "A9K3L2PQ");
    const fs::path port = Interface(ftdi, "00") / "ttyUSB0";
    fs::create_directories(port);
    Tty("ttyUSB0", port, "usb-FTDI_FT232R_USB_UART_A9K3L2PQ-if00-port0");
  }

  fs::path Root;
};

TEST_F(UsbSysfs, DescribesACdcDeviceAndAUsbSerialAdapter) {
  MakeCdcAndAdapter();
  const TPortInfo cdc = Describe("ttyACM0");
  EXPECT_EQ(cdc.Name, "ttyACM0");
  EXPECT_TRUE(cdc.HasUsbIds);
  EXPECT_EQ(cdc.VendorId, 0x1209);
  EXPECT_EQ(cdc.ProductId, 0x0001);
  EXPECT_EQ(cdc.Manufacturer, "QEV");
  EXPECT_EQ(cdc.Product, "USB RTC controller");
  EXPECT_EQ(cdc.SerialNumber, "A1B2C3");
  EXPECT_EQ(cdc.Interface, 0);
  EXPECT_EQ(cdc.UsbPath, "1-2");
  EXPECT_EQ(cdc.ById, (ById() / "usb-QEV_USB_RTC_controller_A1B2C3-if00").string());
  EXPECT_EQ(PortDescriptionText(cdc), "USB RTC controller, 1209:0001, serial A1B2C3");

  const TPortInfo adapter = Describe("ttyUSB0");
  EXPECT_EQ(adapter.VendorId, 0x0403);
  EXPECT_EQ(adapter.ProductId, 0x6001);
  EXPECT_EQ(adapter.Manufacturer, "FTDI");
  EXPECT_EQ(adapter.Interface, 0);
  // The USB device's place, not its interface's ("1-3:1.0") nor the serial driver's port's.
  EXPECT_EQ(adapter.UsbPath, "1-3");
  EXPECT_EQ(adapter.ById, (ById() / "usb-FTDI_FT232R_USB_UART_A9K3L2PQ-if00-port0").string());
  EXPECT_EQ(PortDescriptionText(adapter), "FT232R USB UART, 0403:6001, serial A9K3L2PQ");
}

TEST_F(UsbSysfs, FindsThePortByPathAndThroughItsByIdLink) {
  MakeCdcAndAdapter();
  for (const std::string& name : {(Root / "dev/ttyACM0").string(),
                                  (ById() / "usb-QEV_USB_RTC_controller_A1B2C3-if00").string()}) {
    const TPortInfo info = Describe(name);
    EXPECT_EQ(info.Name, "ttyACM0") << name;
    EXPECT_EQ(info.SerialNumber, "A1B2C3") << name;
  }
  // The window's port paths: the node need not exist for its name to be found.
  EXPECT_EQ(Describe(PortPathPrefix + "ttyUSB0").SerialNumber, "A9K3L2PQ");
}

TEST_F(UsbSysfs, CompositeDeviceWithoutStringsAndPortsWithoutUsb) {
  // The second CDC function of a composite device that gives no strings, and no by-id link.
  const fs::path composite = UsbDevice("1-4", "2e8a", "000a", "", "", "");
  Tty("ttyACM1", Interface(composite, "02"));
  const TPortInfo second = Describe("ttyACM1");
  EXPECT_EQ(second.Interface, 2);
  EXPECT_TRUE(second.Product.empty());
  EXPECT_TRUE(second.ById.empty());
  EXPECT_EQ(PortDescriptionText(second), "2e8a:000a, interface 2");

  // A mainboard port: a device, but nothing USB above it.
  const fs::path pnp = Root / "devices/pnp0/00:03";
  fs::create_directories(pnp);
  Tty("ttyS4", pnp);
  const TPortInfo board = Describe("ttyS4");
  EXPECT_FALSE(board.HasUsbIds);
  EXPECT_EQ(board.Interface, -1);
  EXPECT_TRUE(board.UsbPath.empty());
  EXPECT_EQ(PortDescriptionText(board), "");

  // A name the system does not know.
  const TPortInfo unknown = Describe("ttyACM9");
  EXPECT_EQ(unknown.Name, "ttyACM9");
  EXPECT_EQ(PortDescriptionText(unknown), "");
}

TEST_F(UsbSysfs, DeviceStringsCannotCarryControlCharacters) {
  const fs::path odd = UsbDevice("1-5", "1209", "0001", "", "RTC\x1b[2J\x07", "A\tB");
  Tty("ttyACM2", Interface(odd, "00"));
  EXPECT_EQ(PortDescriptionText(Describe("ttyACM2")), "RTC?[2J?, 1209:0001, serial A?B");
}

TEST_F(UsbSysfs, IdsThatAreNotHexNumbersAreNotShown) {
  const fs::path bad = UsbDevice("1-6", "12345", "zz", "", "Gadget", "");
  Tty("ttyACM3", Interface(bad, "00"));
  const TPortInfo info = Describe("ttyACM3");
  EXPECT_FALSE(info.HasUsbIds);
  EXPECT_EQ(PortDescriptionText(info), "");
}

TEST(PortDescription, TextFromTheKnownParts) {
  struct Case {
    TPortInfo Info;
    std::string Expected;
  };
  TPortInfo friendly;
  friendly.FriendlyName = "USB Serial Device (COM3)";
  friendly.Product = "USB RTC controller";
  friendly.HasUsbIds = true;
  friendly.VendorId = 0x1209;
  friendly.ProductId = 0x1;
  TPortInfo makerOnly;
  makerOnly.Manufacturer = "QEV";
  makerOnly.SerialNumber = "7";
  TPortInfo friendlyOnly;
  friendlyOnly.FriendlyName = "USB Serial Device (COM3)";
  friendlyOnly.Manufacturer = "QEV";
  const Case cases[] = {
      {friendly, "USB RTC controller, 1209:0001"},
      {friendlyOnly, "USB Serial Device (COM3)"},
      {makerOnly, "QEV, serial 7"},
      {TPortInfo{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PortDescriptionText(c.Info), c.Expected);
}

// What the port list gives, the describer finds again under the same name, bare or as a path:
// on the ports of the tree here, which every machine has, and on this machine's own, where it
// has any.
TEST_F(UsbSysfs, EveryListedPortIsDescribedUnderItsOwnName) {
  MakeCdcAndAdapter();
  const std::vector<std::string> listed =
      LinuxPortList((Root / "class/tty").string(), (Root / "dev").string());
  ASSERT_EQ(listed, (std::vector<std::string>{"ttyACM0", "ttyUSB0"}));
  for (const std::string& name : listed) {
    for (const std::string& asked : {name, (Root / "dev" / name).string()}) {
      const TPortInfo info = Describe(asked);
      EXPECT_EQ(info.Name, name) << asked;
      EXPECT_TRUE(info.HasUsbIds) << asked << ": the device behind the port was not found";
    }
  }
  for (const std::string& name : SystemPortList()) {
    EXPECT_EQ(SystemPortInfo(name).Name, name);
    EXPECT_EQ(SystemPortInfo(PortPathPrefix + name).Name, name);
  }
}

}  // namespace
}  // namespace qev
