#include "link/port_name.h"

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qev {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal the lister names as the system lists its ports ("pts/3"), and a second one
// that no list holds, with links to both in a folder of the test's own.
class PortResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&FListed[0], &FListed[1], nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&FOwn[0], &FOwn[1], nullptr, nullptr, nullptr), 0);
    ListedPath = ttyname(FListed[1]);
    OwnPath = ttyname(FOwn[1]);
    ASSERT_EQ(ListedPath.rfind(PortPathPrefix, 0), 0u);
    Dir = fs::temp_directory_path() / ("qev-port-names-" + std::to_string(getpid()));
    fs::create_directories(Dir / "serial" / "by-id");
    fs::create_symlink(ListedPath, Dir / "serial" / "by-id" / "usb-RTC-if00");
    fs::create_symlink(OwnPath, Dir / "ttyV0");
    std::ofstream(Dir / "notes.txt") << "not a port\n";
  }
  void TearDown() override {
    fs::remove_all(Dir);
    for (int fd : {FListed[0], FListed[1], FOwn[0], FOwn[1]}) close(fd);
  }
  TPortLister Lister() const {
    return [name = ListedPath.substr(PortPathPrefix.size())] {
      return std::vector<std::string>{"ttyQEV-listed", name};
    };
  }

  std::string ListedPath;
  std::string OwnPath;
  fs::path Dir;

 private:
  int FListed[2] = {-1, -1};
  int FOwn[2] = {-1, -1};
};

// Every way a user names a port comes to one path, which the controller opens and watches as
// given: a bare name under /dev (never a file of the working folder), a path as given, a link
// (to a listed port or to one of the user's own) as the link, which is followed at each open.
TEST_F(PortResolver, ANameResolvesToThePathThatIsOpened) {
  const fs::path before = fs::current_path();
  fs::current_path(Dir);
  const std::string dir = Dir.string();
  const std::string listedBare = ListedPath.substr(PortPathPrefix.size());
  struct Case {
    std::string Given;
    std::string Path;
    bool Listed;
  };
  const Case cases[] = {
      {"ttyQEV-listed", "/dev/ttyQEV-listed", true},
      {"notes.txt", "/dev/notes.txt", false},
      {"ttyQEV-none", "/dev/ttyQEV-none", false},
      {ListedPath, ListedPath, true},
      {listedBare, dir + "/" + listedBare, false},
      {"/dev/../dev/" + listedBare, ListedPath, true},
      {dir + "/serial/by-id/usb-RTC-if00", dir + "/serial/by-id/usb-RTC-if00", true},
      {"serial/by-id/../by-id/usb-RTC-if00", dir + "/serial/by-id/usb-RTC-if00", true},
      {OwnPath, OwnPath, false},
      {dir + "/ttyV0", dir + "/ttyV0", false},
      {"./ttyV0", dir + "/ttyV0", false},
      {dir + "/serial/../notes.txt", dir + "/notes.txt", false},
      {dir + "/ttyV9", dir + "/ttyV9", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("given: '" + c.Given + "'");
    const TPortName port = ResolvePortName(c.Given, Lister());
    EXPECT_EQ(port.Path, c.Path);
    EXPECT_EQ(port.Shown, c.Given) << "messages show the name as the user gave it";
    EXPECT_EQ(port.Listed, c.Listed);
    EXPECT_EQ(ShownPortName(port.Path), port.Path) << "a Linux port is shown by its path";
  }
  fs::current_path(before);
}

// A name the list accepts opens the listed port's path; a bare name never a file of the
// working folder.
TEST_F(PortResolver, AListedNameOpensTheListedPath) {
  const std::string listedBare = ListedPath.substr(PortPathPrefix.size());
  for (const std::string& name : {listedBare, ListedPath}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(PortListed(name, Lister()));
    EXPECT_EQ(ListedPortPath(name), ListedPath);
  }
  EXPECT_EQ(ListedPortPath(OwnPath), OwnPath);
  EXPECT_EQ(ListedPortPath("/tmp/x"), "/tmp/x");
}

// The user's own port joins the list while its path exists, in the form that PortListed takes
// back, wherever the prefix stands in its path; a listed or missing port is not added.
TEST_F(PortResolver, TheUsersOwnPortIsListedWhileItExists) {
  const fs::path inner = Dir / "dev" / "ttyV1";
  fs::create_directories(inner.parent_path());
  fs::create_symlink(OwnPath, inner);
  const std::vector<std::string> machine = Lister()();
  for (const std::string& own : {OwnPath, (Dir / "ttyV0").string(), inner.string()}) {
    SCOPED_TRACE(own);
    const std::vector<std::string> ports = WithOwnPort(machine, own);
    EXPECT_EQ(ports.size(), machine.size() + 1);
    EXPECT_TRUE(PortListed(own, [&ports] { return ports; }));
  }
  for (const std::string& other : {ListedPath, (Dir / "ttyV9").string(), std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(WithOwnPort(machine, other), machine);
  }
}

}  // namespace
}  // namespace qev
