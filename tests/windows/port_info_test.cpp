// The port descriptions from SetupAPI. The device tests register devices of their own, so they
// run only in a Wine prefix, never against a real machine's device tree.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The GUIDs and property keys are defined here: initguid.h comes before the headers that
// declare them.
#include <initguid.h>

#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/port_info.h"
#include "link/port_list.h"

// In the system's library since Vista, but missing from MinGW-w64's header.
extern "C" WINSETUPAPI BOOL WINAPI SetupDiSetDevicePropertyW(HDEVINFO Set, PSP_DEVINFO_DATA Device,
                                                             const DEVPROPKEY* Key,
                                                             DEVPROPTYPE Type, const BYTE* Buffer,
                                                             DWORD Size, DWORD Flags);

namespace qev {
namespace {

// Table of ids against expected parts, with -1 for no interface number and an empty text for no
// serial. The serial expected is the part after the second backslash: A1B2C3 in the first row,
// nothing in the second, which has only two parts. A last part holding ampersands, as in
// 6&1A2B3C&0&0002, also gives no serial. Hex digits count in either case, and a vendor id of two
// digits or of non-hex letters yields no ids.
TEST(WinUsbIds, FromInstanceAndHardwareIds) {
  struct Case {
    std::string Id;
    bool HasIds;
    std::uint16_t Vendor, Product;
    int Interface;
    std::string Serial;
  };
  const Case cases[] = {
      {"USB\\VID_1209&PID_0001\\A1B2C3", true, 0x1209, 0x0001, -1, "A1B2C3"},
      {"USB\\VID_1209&PID_0001&REV_0100", true, 0x1209, 0x0001, -1, ""},
      {"usb\\vid_2e8a&pid_000a&mi_02\\6&1A2B3C&0&0002", true, 0x2e8a, 0x000a, 2, ""},
      // The system's own id for a device without a serial number.
      {"USB\\VID_0403&PID_6001\\5&2F1E3D&0&3", true, 0x0403, 0x6001, -1, ""},
      {"FTDIBUS\\VID_0403+PID_6001+A9K3L2PQA\\0000", true, 0x0403, 0x6001, -1, "0000"},
      {"ACPI\\PNP0501\\1", false, 0, 0, -1, "1"},
      {"USB\\VID_12&PID_0001\\X", false, 0, 0, -1, "X"},
      {"USB\\VID_ZZZZ&PID_0001\\X", false, 0, 0, -1, "X"},
      {"", false, 0, 0, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Id);
    const TUsbIdParts parts = ParseUsbDeviceId(c.Id);
    EXPECT_EQ(parts.HasUsbIds, c.HasIds);
    // The ids are compared only where the row expects them; interface and serial are compared for
    // every row, so the ACPI row still expects serial 1.
    if (c.HasIds) {
      EXPECT_EQ(parts.VendorId, c.Vendor);
      EXPECT_EQ(parts.ProductId, c.Product);
    }
    EXPECT_EQ(parts.Interface, c.Interface);
    EXPECT_EQ(UsbInstanceSerial(c.Id), c.Serial);
  }
}

// Wine's ntdll.dll exports wine_get_version and Windows' own does not, so finding the export tells
// the two apart.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Serial port devices, as USB drivers register them: in the Ports class, or in the Modem class.
class WinPortDevice : public ::testing::Test {
 protected:
  // The skip returns before FSet is assigned, which leaves it at INVALID_HANDLE_VALUE for TearDown
  // to recognise.
  void SetUp() override {
    if (!UnderWine()) GTEST_SKIP() << "registers devices: only in a Wine prefix";
    FSet = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    ASSERT_NE(FSet, INVALID_HANDLE_VALUE);
  }
  // Runs after a skipped SetUp too. Registered devices outlive the set that created them, so each
  // is removed while the set is still open; one left behind would make the next creation of the
  // same instance id fail.
  void TearDown() override {
    if (FSet == INVALID_HANDLE_VALUE) return;
    for (SP_DEVINFO_DATA& device : FDevices) SetupDiRemoveDevice(FSet, &device);
    SetupDiDestroyDeviceInfoList(FSet);
  }

  // Registers one device and stores its port name under its registry key. A failed ASSERT leaves
  // only this method, not the calling test.
  void Add(const std::wstring& InstanceId, const std::wstring& Port, const std::wstring& Friendly,
           const std::wstring& HardwareIds, const std::wstring& Product,
           const GUID& DeviceClass = GUID_DEVCLASS_PORTS) {
    SP_DEVINFO_DATA device{};
    // SetupAPI checks cbSize to know the structure's layout and refuses the call if it is unset.
    device.cbSize = sizeof(device);
    // With no creation flags the name is taken as the complete instance id, so the serial and
    // interface inside it stay exactly as the test wrote them.
    ASSERT_TRUE(SetupDiCreateDeviceInfoW(FSet, InstanceId.c_str(), &DeviceClass, nullptr, nullptr,
                                         0, &device))
        << GetLastError();
    ASSERT_TRUE(SetupDiRegisterDeviceInfo(FSet, &device, 0, nullptr, nullptr, nullptr))
        << GetLastError();
    // Recorded straight after registration, so a failure in a later step still leaves the device
    // to TearDown.
    FDevices.push_back(device);
    // Sizes are in bytes and include the closing NUL: a text of 5 characters is passed as 12
    // bytes. An empty text leaves the property unset.
    const auto setText = [&](DWORD Property, const std::wstring& Text) {
      if (Text.empty()) return;
      EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(
          FSet, &device, Property, reinterpret_cast<const BYTE*>(Text.c_str()),
          static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t))))
          << GetLastError();
    };
    setText(SPDRP_FRIENDLYNAME, Friendly);
    setText(SPDRP_HARDWAREID, HardwareIds + L'\0');  // a list: one more NUL ends it
    if (!Product.empty()) {
      EXPECT_TRUE(SetupDiSetDevicePropertyW(
          FSet, &device, &DEVPKEY_Device_BusReportedDeviceDesc, DEVPROP_TYPE_STRING,
          reinterpret_cast<const BYTE*>(Product.c_str()),
          static_cast<DWORD>((Product.size() + 1) * sizeof(wchar_t)), 0))
          << GetLastError();
    }
    HKEY key =
        SetupDiCreateDevRegKeyW(FSet, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
    ASSERT_NE(key, INVALID_HANDLE_VALUE) << GetLastError();
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(Port.c_str()),
                   static_cast<DWORD>((Port.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  HDEVINFO FSet = INVALID_HANDLE_VALUE;
  std::vector<SP_DEVINFO_DATA> FDevices;
};

TEST_F(WinPortDevice, DescribesAUsbPortFromItsDevice) {
  Add(L"USB\\VID_1209&PID_0001\\A1B2C3", L"COM77", L"USB Serial Device (COM77)",
      L"USB\\VID_1209&PID_0001&REV_0100", L"USB RTC controller");
  // The bare name and the path form must both lead to the same device.
  for (const std::string& name : {std::string("COM77"), PortPathPrefix + "COM77"}) {
    SCOPED_TRACE(name);
    const TPortInfo info = SystemPortInfo(name);
    EXPECT_EQ(info.Name, "COM77");
    EXPECT_EQ(info.FriendlyName, "USB Serial Device (COM77)");
    EXPECT_TRUE(info.HasUsbIds);
    EXPECT_EQ(info.VendorId, 0x1209);
    EXPECT_EQ(info.ProductId, 0x0001);
    EXPECT_EQ(info.SerialNumber, "A1B2C3");
    EXPECT_EQ(info.Interface, -1);
    EXPECT_EQ(info.Product, "USB RTC controller");
    // The product text stands in place of the friendly name, and the ids keep their leading zeros
    // as four hex digits.
    EXPECT_EQ(PortDescriptionText(info), "USB RTC controller, 1209:0001, serial A1B2C3");
  }
}

TEST_F(WinPortDevice, AFunctionOfACompositeDeviceAndAPortWithoutUsb) {
  Add(L"USB\\VID_2E8A&PID_000A&MI_02\\6&1A2B3C&0&0002", L"COM78", L"USB Serial Device (COM78)",
      L"USB\\VID_2E8A&PID_000A&REV_0100&MI_02", L"");
  Add(L"ACPI\\PNP0501\\1", L"COM79", L"Communications Port (COM79)", L"ACPI\\PNP0501", L"");
  const TPortInfo function = SystemPortInfo("COM78");
  EXPECT_EQ(function.Interface, 2);
  EXPECT_EQ(function.VendorId, 0x2e8a);
  EXPECT_EQ(function.SerialNumber, "");
  // No product text was registered, so the friendly name leads; the interface number appears and
  // the serial, being empty, is left out.
  EXPECT_EQ(PortDescriptionText(function), "USB Serial Device (COM78), 2e8a:000a, interface 2");
  const TPortInfo board = SystemPortInfo("COM79");
  EXPECT_FALSE(board.HasUsbIds);
  EXPECT_EQ(PortDescriptionText(board), "Communications Port (COM79)");
  // Registered in the Modem class, so a lookup limited to the Ports class would miss it.
  Add(L"USB\\VID_1209&PID_0003\\M0D3M", L"COM81", L"USB Modem", L"USB\\VID_1209&PID_0003", L"",
      GUID_DEVCLASS_MODEM);
  EXPECT_EQ(PortDescriptionText(SystemPortInfo("COM81")), "USB Modem, 1209:0003, serial M0D3M");
  // A port that no device claims: its name alone.
  const TPortInfo unknown = SystemPortInfo("COM80");
  EXPECT_EQ(unknown.Name, "COM80");
  EXPECT_EQ(PortDescriptionText(unknown), "");
}

}  // namespace
}  // namespace qev
