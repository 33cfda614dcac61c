// The udev rule that qevctl udev-rule makes, read back as udev reads it: the line parsed strictly
// (every key known, match and assignment operators where udev takes them, quoting intact), and
// its matches applied to the test's own sysfs, where the rule must pick the controller's tty and
// no other device.
#include "cli/udev_rule.h"

#include <fnmatch.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qev::cli {
namespace {

namespace fs = std::filesystem;

struct TPair {
  std::string Key;  // "SUBSYSTEM", "ATTRS{serial}", ...
  std::string Op;
  std::string Value;
};

// One rule line as udev's parser takes it, or a failure naming what udev would refuse.
testing::AssertionResult ParseRule(const std::string& Line, std::vector<TPair>& Pairs) {
  static const std::regex pair(
      R"re(([A-Z_]+)(\{([A-Za-z_][A-Za-z0-9_]*)\})?(==|!=|\+=|:=|=)"([^"\\]*)")re");
  static const std::vector<std::string> matchKeys = {"SUBSYSTEM", "KERNELS", "ATTRS"};
  static const std::vector<std::string> assignKeys = {"SYMLINK", "ENV", "GROUP", "MODE", "TAG"};
  std::size_t at = 0;
  while (true) {
    std::smatch m;
    const std::string rest = Line.substr(at);
    if (!std::regex_search(rest, m, pair, std::regex_constants::match_continuous)) {
      return testing::AssertionFailure() << "no key=\"value\" at '" << rest << "'";
    }
    const std::string key = m[1];
    const bool takesAttribute = key == "ATTRS" || key == "ENV";
    if (takesAttribute != m[2].matched) {
      return testing::AssertionFailure() << key << " with a wrong {attribute}";
    }
    const bool isMatch = m[4] == "==" || m[4] == "!=";
    const auto& keys = isMatch ? matchKeys : assignKeys;
    if (std::find(keys.begin(), keys.end(), key) == keys.end() && !(key == "ENV" && isMatch)) {
      return testing::AssertionFailure()
             << key << m[4] << " is not a " << (isMatch ? "match" : "assignment");
    }
    if ((key == "GROUP" || key == "MODE") && m[4] != "=") {
      return testing::AssertionFailure() << key << " takes = only";
    }
    Pairs.push_back({m[2].matched ? key + "{" + m[3].str() + "}" : key, m[4], m[5]});
    at += static_cast<std::size_t>(m.length(0));
    if (at == Line.size()) return testing::AssertionSuccess();
    if (Line.compare(at, 2, ", ") != 0) {
      return testing::AssertionFailure() << "no ', ' between pairs at '" << Line.substr(at) << "'";
    }
    at += 2;
  }
}

std::string Read(const fs::path& File) {
  std::ifstream in(File);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether the rule's matches hold for the tty Name of the sysfs under Root, as udev applies
// them: SUBSYSTEM on the tty itself, KERNELS and ATTRS together on one of its parents.
bool Matches(const std::vector<TPair>& Pairs, const fs::path& Root, const std::string& Name) {
  std::vector<TPair> parentMatches;
  for (const TPair& p : Pairs) {
    if (p.Key == "SUBSYSTEM" && fnmatch(p.Value.c_str(), "tty", 0) != 0) return false;
    if (p.Key == "KERNELS" || p.Key.rfind("ATTRS{", 0) == 0) parentMatches.push_back(p);
  }
  const fs::path top = fs::canonical(Root);
  fs::path dir = fs::canonical(Root / "class/tty" / Name / "device");
  for (; dir != top && dir.has_relative_path(); dir = dir.parent_path()) {
    bool all = true;
    for (const TPair& p : parentMatches) {
      const std::string have = p.Key == "KERNELS"
                                   ? dir.filename().string()
                                   : (fs::exists(dir / p.Key.substr(6, p.Key.size() - 7))
                                          ? Read(dir / p.Key.substr(6, p.Key.size() - 7))
                                          : std::string("\x01"));
      all = all && have != "\x01" && fnmatch(p.Value.c_str(), have.c_str(), 0) == 0;
    }
    if (all) return true;
  }
  return false;
}

std::map<std::string, std::string> Assigned(const std::vector<TPair>& Pairs) {
  std::map<std::string, std::string> assigned;
  for (const TPair& p : Pairs) {
    if (p.Op != "==") assigned[p.Key + p.Op] = p.Value;
  }
  return assigned;
}

class TUdevRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() /
            ("qev_udev_rule_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "class/tty");
  }
  void TearDown() override { fs::remove_all(FRoot); }

  // A USB CDC device in the socket Socket of the first bus, with its tty Name.
  void Usb(const std::string& Name, const std::string& Socket, const std::string& Ids,
           const std::string& Serial) {
    const fs::path device = FRoot / "devices/pci0000:00/0000:00:14.0/usb1/1-1" / Socket;
    const fs::path tty = device / (Socket + ":1.0") / "tty" / Name;
    fs::create_directories(tty);
    std::ofstream(device / "idVendor") << Ids.substr(0, 4) << '\n';
    std::ofstream(device / "idProduct") << Ids.substr(5) << '\n';
    if (!Serial.empty()) std::ofstream(device / "serial") << Serial << '\n';
    std::ofstream(device / (Socket + ":1.0") / "bInterfaceNumber") << "00\n";
    fs::create_directory_symlink(device / (Socket + ":1.0"), tty / "device");
    fs::create_directory_symlink(tty, FRoot / "class/tty" / Name);
  }

  TPortInfo Describe(const std::string& Name) const {
    return LinuxPortInfo(Name, (FRoot / "class/tty").string(), (FRoot / "by-id").string());
  }

  fs::path FRoot;
};

// Each rule parses as udev takes it, names its link as the unattended runs look for it, tells
// the modem manager to keep off, gives the access asked, and picks the controller's tty alone:
// not a device of the same make with another serial number, not another make, and for a
// controller without a serial number not one in another socket.
TEST_F(TUdevRuleTest, TheRulePicksTheControllerAloneAndSetsItsLinkAndAccess) {
  Usb("ttyACM0", "1-1.4", "1209:0001", "A1B2C3");
  Usb("ttyACM1", "1-1.3", "1209:0001", "A1B2C4");
  Usb("ttyACM2", "1-1.2", "2e8a:000a", "A1B2C3");
  Usb("ttyACM3", "1-1.5", "1209:0001", "");
  Usb("ttyACM4", "1-1.6", "1209:0001", "");
  Usb("ttyACM5", "1-1.7", "1209:0001", "QE\"V*1 x");
  Usb("ttyACM6", "1-1.8", "1209:0001", "QE\"V*12 x");
  const struct {
    std::string Port;
    TUdevAccess Access;
    std::string Link;
    bool Warned;
    std::vector<std::string> Picked;
  } cases[] = {
      {"ttyACM0", TUdevAccess::Group, "/dev/qev/A1B2C3", false, {"ttyACM0"}},
      {"ttyACM0", TUdevAccess::Seat, "/dev/qev/A1B2C3", false, {"ttyACM0"}},
      {"ttyACM3", TUdevAccess::Group, "/dev/qev/1-1.5", true, {"ttyACM3"}},
      // A serial number with quotes, patterns and blanks stays one quoted value and one link.
      {"ttyACM5", TUdevAccess::Group, "/dev/qev/QE_V_1_x", false, {"ttyACM5"}},
  };
  for (const auto& c : cases) {
    const std::optional<TUdevRule> rule = MakeUdevRule(Describe(c.Port), c.Access, "plugdev");
    ASSERT_TRUE(rule.has_value()) << c.Port;
    EXPECT_EQ(rule->Link, c.Link) << c.Port;
    EXPECT_EQ(!rule->Warning.empty(), c.Warned) << c.Port << ": " << rule->Warning;
    // udev reads only *.rules, and the uaccess tag only before its seat rules (73-).
    EXPECT_TRUE(
        std::regex_match(rule->FileName, std::regex("([0-6][0-9]|7[0-2])-qev-[^/]+\\.rules")))
        << rule->FileName;
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; from < rule->Text.size(); from = end + 1) {
      end = rule->Text.find('\n', from);
      ASSERT_NE(end, std::string::npos) << "the file ends without a line end";
      const std::string line = rule->Text.substr(from, end - from);
      if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u) << rule->Text;
    std::vector<TPair> pairs;
    ASSERT_TRUE(ParseRule(lines[0], pairs)) << lines[0];
    std::map<std::string, std::string> assigned = Assigned(pairs);
    EXPECT_EQ("/dev/" + assigned["SYMLINK+="], c.Link) << lines[0];
    EXPECT_EQ(assigned["ENV{ID_MM_DEVICE_IGNORE}="], "1") << lines[0];
    if (c.Access == TUdevAccess::Seat) {
      EXPECT_EQ(assigned["TAG+="], "uaccess") << lines[0];
      EXPECT_EQ(assigned.count("GROUP="), 0u) << lines[0];
    } else {
      EXPECT_EQ(assigned["GROUP="], "plugdev") << lines[0];
      EXPECT_EQ(assigned["MODE="], "0660") << lines[0];
    }
    std::vector<std::string> picked;
    for (int i = 0; i <= 6; ++i) {
      const std::string name = "ttyACM" + std::to_string(i);
      if (Matches(pairs, FRoot, name)) picked.push_back(name);
    }
    EXPECT_EQ(picked, c.Picked) << lines[0];
  }
}

TEST_F(TUdevRuleTest, APortWithoutUsbIdsHasNoRule) {
  fs::create_directories(FRoot / "devices/pnp0/00:03/tty/ttyS0");
  fs::create_directory_symlink(FRoot / "devices/pnp0/00:03",
                               FRoot / "devices/pnp0/00:03/tty/ttyS0/device");
  fs::create_directory_symlink(FRoot / "devices/pnp0/00:03/tty/ttyS0", FRoot / "class/tty/ttyS0");
  EXPECT_FALSE(MakeUdevRule(Describe("ttyS0"), TUdevAccess::Group, "dialout").has_value());
  EXPECT_FALSE(MakeUdevRule(Describe("ttyACM9"), TUdevAccess::Seat, "").has_value());
}

TEST(UdevGroupName, OnlyNamesThatKeepTheRuleWhole) {
  for (const char* good : {"dialout", "plugdev", "qev_users", "tty-1", "Video.2"}) {
    EXPECT_TRUE(UdevGroupNameValid(good)) << good;
  }
  for (const char* bad : {"", "-x", "dial out", "a\"b", "a,b", "a*", "a/b", "a+b",
                          "abcdefghijklmnopqrstuvwxyz0123456"}) {
    EXPECT_FALSE(UdevGroupNameValid(bad)) << bad;
  }
}

}  // namespace
}  // namespace qev::cli
