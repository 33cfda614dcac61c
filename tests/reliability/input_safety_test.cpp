// A typed port name opens a port only when the machine lists it, character for character: no
// path around the list ("..", other absolute paths, other devices) and no empty name reaches
// the file system. Opening is watched with inotify on a directory that holds a file and a FIFO.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "await_pass.h"
#include "control/qev_control.h"
#include "fake_clock.h"
#include "reliability_support.h"

namespace qev::rel {
namespace {

namespace fs = std::filesystem;

// Opens of files directly in a directory, as inotify reports them.
class TOpenWatch {
 public:
  explicit TOpenWatch(const fs::path& Dir) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FFd >= 0) inotify_add_watch(FFd, Dir.c_str(), IN_OPEN);
  }
  ~TOpenWatch() {
    if (FFd >= 0) close(FFd);
  }
  bool Ready() const { return FFd >= 0; }
  // The names opened since the last call.
  std::vector<std::string> Opened() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(FFd, buffer, sizeof(buffer));
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        names.emplace_back(event->len > 0 ? event->name : "");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int FFd;
};

class TypedPortNames : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock.SetRealPause(200us);
    Dir = fs::temp_directory_path() / ("qev-rel-names-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    std::ofstream(Dir / "target") << "not a port";
    ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
    Ports.Set({Device.ListedName()});
    Control = std::make_unique<TQEVControl>(Ports.Lister(), &Clock);
  }
  void TearDown() override {
    Control.reset();
    fs::remove_all(Dir);
  }

  std::uint8_t ConnectTo(const std::string& Name) {
    EXPECT_TRUE(test::PostAndAwaitDone(
        *Control, [&] { return Control->Connect(Name); }, {}, 30s));
    return Control->GetState();
  }

  test::TFakeClock Clock;
  TPorts Ports;
  sim::TDeviceSimulator Device;
  sim::TDeviceSimulator Unlisted;
  std::unique_ptr<TQEVControl> Control;
  fs::path Dir;
};

TEST_F(TypedPortNames, OnlyANameOfTheListOpensAnything) {
  TOpenWatch watch(Dir);
  ASSERT_TRUE(watch.Ready());
  const std::string listed = Device.ListedName();  // e.g. "pts/3"
  const std::string dir = Dir.string();
  const std::string up = "../../../../../../../..";
  const std::vector<std::string> refused = {
      "",
      PortPathPrefix,
      dir + "/target",
      dir + "/fifo",
      PortPathPrefix + ".." + dir + "/target",
      PortPathPrefix + up + dir + "/fifo",
      up + dir + "/target",
      listed + "/" + up + dir + "/fifo",
      PortPathPrefix + listed + "/../" + fs::path(listed).filename().string(),
      "./" + listed,
      listed + " ",
      " " + listed,
      PortPathPrefix + listed + std::string(1, '\0') + "x",
      Unlisted.Path(),
      Unlisted.ListedName(),
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE("typed: '" + name + "'");
    EXPECT_EQ(ConnectTo(name), stConnectError);
    EXPECT_THAT(watch.Opened(), ::testing::IsEmpty()) << "a file beside the list was opened";
    EXPECT_TRUE(Device.Requests().empty());
    EXPECT_TRUE(Unlisted.Requests().empty());
  }
  Report("typed port name", "names outside the list (\"..\", other paths, empty, NUL)",
         refused.size(), HasFailure() ? 1 : 0);

  // The listed port itself connects, as a port path and as its bare name; and the watch does
  // see an open in its directory.
  EXPECT_EQ(ConnectTo(Device.Path()), stConnected);
  EXPECT_EQ(ConnectTo(listed), stConnected);
  std::ifstream(Dir / "fifo", std::ios::in | std::ios::out);
  EXPECT_THAT(watch.Opened(), ::testing::ElementsAre("fifo"));
}

}  // namespace
}  // namespace qev::rel
