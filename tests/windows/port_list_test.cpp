// The port list read from HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. The fixture replaces the key's
// values for each case and puts the prefix's own values back afterwards, so it runs only in a
// Wine prefix, never against a real machine's device map.
#include "link/port_list.h"
#include "ui/port_choice.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qev {
namespace {

// Each fixture case writes a chosen set of registry values and compares them with what
// SystemPortList and the lookups fed by it return. SetUp copies the present values into FSaved and
// empties the key, a case then fills it with Replace or deletes it with RemoveKey, and TearDown
// writes the copy back. FTouched ties these together: it is set before the first change, so a
// skipped case leaves the registry alone. The last test needs no registry values and therefore
// stands outside the fixture.
constexpr const char* kDeviceMap = "HARDWARE\\DEVICEMAP";
constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct TValue {
  std::string Name;
  DWORD Type;
  std::vector<BYTE> Data;
};

TValue Text(const std::string& Name, const std::string& Data) {
  // Stored with its terminating NUL, as the system stores text.
  return {Name, REG_SZ, std::vector<BYTE>(Data.c_str(), Data.c_str() + Data.size() + 1)};
}

// Stores the bytes exactly as given: "COM8" takes four bytes here but five through Text, and an
// empty string gives a value of zero length.
TValue Raw(const std::string& Name, DWORD Type, const std::string& Bytes) {
  return {Name, Type, std::vector<BYTE>(Bytes.begin(), Bytes.end())};
}

// Opens and never creates, so asking cannot bring the key into being. Any failure to open counts
// as absent.
bool KeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

class WinPortList : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine's ntdll exports this function and the Windows one does not. The skip leaves SetUp at
    // once, but TearDown still runs, which is why it looks at FTouched.
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr)
      GTEST_SKIP() << "rewrites the serial device map: only in a Wine prefix";
    HKEY key = OpenForWriting();
    ASSERT_NE(key, nullptr);
    for (DWORD i = 0;; ++i) {
      char name[512];
      BYTE data[4096];
      // The call overwrites both lengths with the sizes it found, so they must be set to the full
      // buffer sizes again on each turn.
      DWORD nameLen = sizeof name, dataLen = sizeof data, type = 0;
      if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS)
        break;
      FSaved.push_back({std::string(name, nameLen), type, {data, data + dataLen}});
    }
    RegCloseKey(key);
    // Must follow the loop above, since emptying the key first would leave nothing to save.
    Replace({});
  }

  void TearDown() override {
    if (!FTouched) return;
    Replace(FSaved);
  }

  // The key, created as the system has it (volatile) when a case removed it.
  HKEY OpenForWriting() {
    HKEY key = nullptr;
    // An existing key is opened with its values intact, which lets SetUp read them through this
    // handle. The caller closes it.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return nullptr;
    return key;
  }

  void Replace(const std::vector<TValue>& Values) {
    // Set before anything is changed, so that TearDown restores the values even if a later step
    // here fails.
    FTouched = true;
    HKEY key = OpenForWriting();
    ASSERT_NE(key, nullptr);
    for (;;) {
      char name[512];
      DWORD nameLen = sizeof name;
      // The index stays at 0 because each deletion moves the remaining values down. Counting up
      // over A, B, C would delete A, then C, and leave B.
      if (RegEnumValueA(key, 0, name, &nameLen, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      ASSERT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);
    }
    for (const TValue& v : Values)
      ASSERT_EQ(RegSetValueExA(key, v.Name.c_str(), 0, v.Type, v.Data.data(),
                               static_cast<DWORD>(v.Data.size())),
                ERROR_SUCCESS)
          << v.Name;
    RegCloseKey(key);
  }

  void RemoveKey() {
    FTouched = true;
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_ALL_ACCESS, &parent),
              ERROR_SUCCESS);
    // The values go with the key. TearDown gets both back, as Replace creates the key again before
    // writing FSaved.
    ASSERT_EQ(RegDeleteKeyA(parent, "SERIALCOMM"), ERROR_SUCCESS);
    RegCloseKey(parent);
  }

  // Type and raw bytes are kept as read, so values that are not text are restored unchanged too.
  std::vector<TValue> FSaved;
  bool FTouched = false;
};

TEST_F(WinPortList, ValuesComeInEnumerationOrderAsTheirTextUpToTheFirstNul) {
  // Value names are chosen so that the registry's enumeration order is the order of the rows;
  // the two orders of COM3 and COM10 show that the data is not sorted.
  struct Case {
    const char* Title;
    std::vector<TValue> Values;
    std::vector<std::string> Want;
  };
  // Strings with a NUL inside are built with an explicit length, as in "COM6\0COM7" with 9,
  // because the plain constructor would stop after COM6. The binary COM9 is readable text and
  // still yields no port: the type decides, not the content.
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"COM3 then COM10",
       {Text("\\Device\\VCP0", "COM3"), Text("\\Device\\VCP1", "COM10")},
       {"COM3", "COM10"}},
      {"COM10 then COM3",
       {Text("\\Device\\VCP0", "COM10"), Text("\\Device\\VCP1", "COM3")},
       {"COM10", "COM3"}},
      {"duplicates kept, empty data is an empty entry, blanks not trimmed",
       {Text("A", "COM4"), Text("B", ""), Text("C", "COM4"), Text("D", " COM5 ")},
       {"COM4", "", "COM4", " COM5 "}},
      {"text ends at its first NUL, with or without a terminator",
       {Raw("A", REG_SZ, std::string("COM6\0COM7", 9)), Raw("B", REG_SZ, "COM8"),
        Raw("C", REG_SZ, "")},
       {"COM6", "COM8", ""}},
      {"a value that is not text names no port",
       {Text("A", "COM3"), Raw("B", REG_DWORD, std::string("\x03\0\0\0", 4)),
        Raw("C", REG_BINARY, "COM9"), Text("D", "COM11")},
       {"COM3", "COM11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    Replace(c.Values);
    EXPECT_EQ(SystemPortList(), c.Want);
    EXPECT_EQ(SystemPortList(), c.Want) << "a second reading gives the same list";
  }
}

TEST_F(WinPortList, LongNamesAndDataAreReadWhole) {
  // The name has to fit the 512-byte buffer in Replace, which reads it back in order to delete it.
  // The data comes to 1004 bytes with its NUL.
  const std::string longName(300, 'n');
  const std::string longData = "COM" + std::string(1000, '9');
  Replace({Text(longName, longData), Text("short", "COM3")});
  EXPECT_EQ(SystemPortList(), (std::vector<std::string>{longData, "COM3"}));
}

TEST_F(WinPortList, AMissingKeyGivesNoPortsAndIsNotCreated) {
  RemoveKey();
  // Without this check an empty list could merely mean a key without values.
  ASSERT_FALSE(KeyExists());
  EXPECT_TRUE(SystemPortList().empty());
  EXPECT_FALSE(KeyExists()) << "reading the list must never create the key";
  EXPECT_FALSE(PortListed("\\\\.\\COM1", SystemPortList));
}

TEST_F(WinPortList, PortsAreMatchedByPathOrBareNameAfterTheFourCharacterPrefix) {
  // The empty value becomes a path made of the prefix alone, which is why the bare prefix counts
  // as listed below. Matching here is exact in case and blanks.
  Replace({Text("\\Device\\VCP0", "COM3"), Text("\\Device\\VCP1", "")});
  EXPECT_EQ(PortPaths(SystemPortList()), (std::vector<std::string>{"\\\\.\\COM3", "\\\\.\\"}));
  struct Case {
    const char* Name;
    bool Listed;
  };
  for (const Case c : {Case{"\\\\.\\COM3", true}, Case{"COM3", true}, Case{"\\\\.\\com3", false},
                       Case{"\\\\.\\COM3 ", false}, Case{"COM", false},
                       Case{"ab\\\\.\\COM3", false}, Case{"\\\\.\\", true}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PortListed(c.Name, SystemPortList), c.Listed);
  }
}

// People name a port COM3 in any case; the list's own spelling behind the prefix is opened,
// and the window shows the bare name.
TEST_F(WinPortList, APortIsFoundByItsNameInAnyCaseAndShownWithoutThePrefix) {
  Replace({Text("\\Device\\VCP0", "COM3"), Text("\\Device\\VCP1", "COM10")});
  struct Case {
    const char* Typed;
    const char* Opened;
  };
  // An empty Opened means no match. COM1 finds nothing although COM10 begins with it, so whole
  // names are compared, and the bare prefix finds nothing because no entry is empty here.
  for (const Case c : {Case{"COM3", "\\\\.\\COM3"}, Case{"com3", "\\\\.\\COM3"},
                       Case{"\\\\.\\COM3", "\\\\.\\COM3"}, Case{"\\\\.\\com3", "\\\\.\\COM3"},
                       Case{"Com10", "\\\\.\\COM10"}, Case{"COM1", ""}, Case{"COM4", ""},
                       Case{"COM3 ", ""}, Case{"", ""}, Case{"\\\\.\\", ""}}) {
    SCOPED_TRACE(c.Typed);
    EXPECT_EQ(FindListedPort(c.Typed, SystemPortList), c.Opened);
  }
  EXPECT_EQ(ShownPortName("\\\\.\\COM3"), "COM3");
  EXPECT_EQ(ShownPortName("COM3"), "COM3");
}

TEST(WinPortNames, TheSearchSkipsCom1AndCom2AndTheWindowStartsWith25Ports) {
  EXPECT_EQ(PortPathPrefix, "\\\\.\\");
  EXPECT_EQ(SearchSkippedPorts(), (std::vector<std::string>{"\\\\.\\COM1", "\\\\.\\COM2"}));
  const std::vector<std::string> initial = InitialPortPaths();
  ASSERT_EQ(initial.size(), 25u);
  EXPECT_EQ(initial.front(), "\\\\.\\COM1");
  // The list starts at COM1, so COM10 sits at index 9.
  EXPECT_EQ(initial[9], "\\\\.\\COM10");
  EXPECT_EQ(initial.back(), "\\\\.\\COM25");
}

}  // namespace
}  // namespace qev
