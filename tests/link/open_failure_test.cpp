#include "link/open_failure.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "link/com_port.h"
#include "link/port_holder.h"
#include "support/open_errors.h"
#include "support/pty.h"

namespace qev {
namespace {

namespace fs = std::filesystem;

// The advice follows the node's owner, group and mode: a group only where joining it gives
// access and it is not root; a udev rule where only the owner (or only root's group) may open
// the node; nothing where the node's owner is unknown or the failure is no permission one.
TEST(AccessAdvice, FollowsTheNodesOwnerGroupAndMode) {
  struct Case {
    TOpenFailure Kind;
    const char* Owner;
    const char* Group;
    unsigned Mode;
    TAccessAdvice Expected;
  };
  using enum TAccessAdvice;
  const Case cases[] = {
      {TOpenFailure::NoPermission, "root", "dialout", 0660, JoinGroup},
      {TOpenFailure::NoPermission, "root", "dialout", 0666, JoinGroup},
      {TOpenFailure::NoPermission, "root", "dialout", 0070, JoinGroup},
      {TOpenFailure::NoPermission, "root", "20", 0660, JoinGroup},  // a group with no name
      // Joining root is never advised, and a group that may not read and write gives nothing.
      {TOpenFailure::NoPermission, "root", "root", 0600, UdevRule},
      {TOpenFailure::NoPermission, "root", "root", 0660, UdevRule},
      {TOpenFailure::NoPermission, "root", "0", 0660, UdevRule},
      {TOpenFailure::NoPermission, "root", "dialout", 0600, UdevRule},
      {TOpenFailure::NoPermission, "root", "dialout", 0640, UdevRule},
      {TOpenFailure::NoPermission, "root", "dialout", 0620, UdevRule},
      {TOpenFailure::NoPermission, "root", "", 0660, UdevRule},
      // The node could not be looked at: nothing is known to advise.
      {TOpenFailure::NoPermission, "", "", 0, None},
      {TOpenFailure::NoPermission, "", "root", 0600, None},
      {TOpenFailure::NoPermission, "", "dialout", 0660, JoinGroup},
      // Only a permission failure has advice, whatever the node's fields say.
      {TOpenFailure::None, "root", "dialout", 0660, None},
      {TOpenFailure::NotFound, "root", "root", 0600, None},
      {TOpenFailure::Busy, "root", "dialout", 0660, None},
      {TOpenFailure::Other, "root", "root", 0600, None},
  };
  for (const Case& c : cases) {
    const TOpenError error = support::FailedOpen(c.Kind, 0, c.Owner, c.Group, c.Mode);
    EXPECT_EQ(AccessAdviceOf(error), c.Expected)
        << int(c.Kind) << " " << c.Owner << ":" << c.Group << " " << std::oct << c.Mode;
  }
}

// Only the modem manager gets the udev rule's advice: it probes a CDC device as a modem until
// a rule tells it not to. Another holder (a terminal program the user left open) is the user's
// own to close, and a port not held has no advice at all.
TEST(BusyAdvice, NamesTheUdevRuleOnlyForTheModemManager) {
  const struct {
    TOpenFailure Kind;
    const char* Holder;
    TBusyAdvice Expected;
  } cases[] = {
      {TOpenFailure::Busy, "ModemManager", TBusyAdvice::UdevRule},
      {TOpenFailure::Busy, "minicom", TBusyAdvice::None},
      {TOpenFailure::Busy, "modemmanager-x", TBusyAdvice::None},
      {TOpenFailure::Busy, "", TBusyAdvice::None},
      {TOpenFailure::NoPermission, "ModemManager", TBusyAdvice::None},
      {TOpenFailure::Other, "ModemManager", TBusyAdvice::None},
  };
  for (const auto& c : cases) {
    TOpenError error = support::FailedOpen(c.Kind, 16);
    error.Holder = c.Holder;
    EXPECT_EQ(BusyAdviceOf(error), c.Expected) << int(c.Kind) << " " << c.Holder;
  }
}

TOpenError OpenError(const std::string& Path, std::int32_t Baud = 38400) {
  TComPort port;
  EXPECT_FALSE(port.Open(Baud, Path)) << Path;
  EXPECT_FALSE(port.IsOpen());
  return port.LastOpenError();
}

TEST(OpenFailure, NamesWhatIsMissingOrNoSerialPort) {
  const fs::path dir = fs::temp_directory_path() / ("qev_open_failure_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "text";
  struct Case {
    std::string Path;
    TOpenFailure Expected;
  };
  const Case cases[] = {
      {(dir / "ttyACM7").string(), TOpenFailure::NotFound},
      {(dir / "missing/ttyACM0").string(), TOpenFailure::NotFound},
      {(dir / "notes.txt/ttyACM0").string(), TOpenFailure::NotFound},
      {(dir / "notes.txt").string(), TOpenFailure::NotASerialPort},
      {dir.string(), TOpenFailure::NotASerialPort},
      {"/dev/null", TOpenFailure::NotASerialPort},
  };
  for (const Case& c : cases) {
    const TOpenError error = OpenError(c.Path);
    EXPECT_EQ(error.Kind, c.Expected) << c.Path;
    EXPECT_EQ(error.Port, c.Path);
    EXPECT_NE(error.SystemError, 0) << c.Path;
  }
  fs::remove_all(dir);
}

TEST(OpenFailure, RefusedSettingsAndASuccessClearTheReason) {
  support::TPty pty;
  TComPort port;
  EXPECT_FALSE(port.Open(12345, pty.Path));
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::SettingsRefused);
  EXPECT_EQ(port.LastOpenError().BaudRate, 12345);
  EXPECT_EQ(port.LastOpenError().Port, pty.Path);
  ASSERT_TRUE(port.Open(38400, pty.Path));
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::None);
}

// Runs Probe in a child process, as the unprivileged user "nobody" when asked, and hands back
// what it gave. Empty when the user cannot be changed.
template <typename F>
std::string InChild(bool Unprivileged, F Probe) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string out = "?";
    if (Unprivileged) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0)
        _exit(2);
    }
    out = Probe();
    if (write(pipeFds[1], out.data(), out.size()) < 0) _exit(3);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string got;
  char buffer[512];
  ssize_t n = 0;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got;
}

// What opening Path found, in one line that a child can hand back: for a permission failure
// the advice with the node's owner and group, for a busy port its holder; else the kind.
std::string ReasonOfOpening(const std::string& Path) {
  TComPort port;
  if (port.Open(38400, Path)) return "opened";
  const TOpenError& error = port.LastOpenError();
  switch (error.Kind) {
    case TOpenFailure::NoPermission:
      switch (AccessAdviceOf(error)) {
        case TAccessAdvice::JoinGroup:
          return "join " + error.Group;
        case TAccessAdvice::UdevRule:
          return "udev rule, " + error.Owner + ":" + error.Group;
        case TAccessAdvice::None:
          return "no advice";
      }
      return "?";
    case TOpenFailure::Busy:
      return "held by '" + error.Holder + "' " + std::to_string(error.HolderPid);
    default:
      return "kind " + std::to_string(int(error.Kind));
  }
}

// The node's owner, group and mode as the user nobody meets them reach the advice.
TEST(OpenFailure, NoPermissionNamesTheGroupOnlyWhereJoiningItGivesAccess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the terminal to root and to dialout";
  const ::group* dialout = getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no group dialout here";
  const struct {
    gid_t Group;
    mode_t Mode;
    std::string Expected;
  } cases[] = {
      {0, 0600, "udev rule, root:root"},
      {dialout->gr_gid, 0660, "join dialout"},
      {0, 0660, "udev rule, root:root"},
  };
  for (const auto& c : cases) {
    support::TPty pty;
    ASSERT_EQ(chown(pty.Path.c_str(), 0, c.Group), 0);
    ASSERT_EQ(chmod(pty.Path.c_str(), c.Mode), 0);
    const std::string reason = InChild(true, [&] { return ReasonOfOpening(pty.Path); });
    if (reason.empty()) GTEST_SKIP() << "cannot run as the user nobody here";
    EXPECT_EQ(reason, c.Expected) << std::oct << c.Mode;
  }
}

// A child that holds the terminal open until the test ends, under a name of its own. With Lock
// it takes the lock that this tool takes; without it, it only makes the terminal exclusive, as
// other terminal programs do.
class Holder {
 public:
  Holder(const std::string& Path, bool Lock) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(Stop) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      close(ready[0]);
      close(Stop[1]);
      prctl(PR_SET_NAME, "qev-holder");
      const int fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const bool held =
          fd >= 0 && (Lock ? flock(fd, LOCK_EX | LOCK_NB) == 0 : ioctl(fd, TIOCEXCL) == 0);
      const char state = held ? 'H' : 'E';
      if (write(ready[1], &state, 1) != 1) _exit(3);
      char c = 0;
      while (read(Stop[0], &c, 1) < 0) {
      }
      if (fd >= 0) ioctl(fd, TIOCNXCL);
      _exit(0);
    }
    close(ready[1]);
    close(Stop[0]);
    char state = 0;
    Held = read(ready[0], &state, 1) == 1 && state == 'H';
    close(ready[0]);
  }
  ~Holder() {
    close(Stop[1]);
    if (Pid > 0) waitpid(Pid, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  pid_t Pid = -1;
  bool Held = false;

 private:
  int Stop[2]{-1, -1};
};

TEST(OpenFailure, BusyNamesTheProgramHoldingTheLock) {
  support::TPty pty;
  Holder holder(pty.Path, true);
  ASSERT_TRUE(holder.Held);
  TComPort port;
  EXPECT_FALSE(port.Open(38400, pty.Path));
  const TOpenError& error = port.LastOpenError();
  EXPECT_EQ(error.Kind, TOpenFailure::Busy);
  EXPECT_EQ(error.Holder, "qev-holder");
  EXPECT_EQ(error.HolderPid, holder.Pid);
}

TEST(OpenFailure, BusyWhenAnotherProgramMadeTheTerminalExclusive) {
  support::TPty pty;
  ASSERT_EQ(chmod(pty.Path.c_str(), 0666), 0);
  Holder holder(pty.Path, false);
  ASSERT_TRUE(holder.Held);
  // The exclusive flag keeps out everybody but root, so root asks as the user nobody; that user
  // cannot look into root's processes, so the holder stays unnamed there.
  // Without root the test asks itself: a child of its own would find the test, which keeps the
  // terminal open too, before the holder.
  const bool root = geteuid() == 0;
  const std::string reason =
      root ? InChild(true, [&] { return ReasonOfOpening(pty.Path); }) : ReasonOfOpening(pty.Path);
  if (reason.empty()) GTEST_SKIP() << "cannot run as the user nobody here";
  const std::string named = "held by 'qev-holder' " + std::to_string(holder.Pid);
  EXPECT_EQ(reason, root ? "held by '' 0" : named);
  // What fuser sees: the holder's open file, found without any lock.
  if (root) {
    const TPortHolder found = FindPortHolder(pty.Path);
    EXPECT_EQ(found.Pid, holder.Pid);
    EXPECT_EQ(found.Name, "qev-holder");
  }
}

TEST(OpenFailure, NoHolderForAPortNobodyHolds) {
  support::TPty pty;
  // The test itself keeps the terminal open; it is not another program.
  EXPECT_EQ(FindPortHolder(pty.Path).Pid, 0);
  EXPECT_EQ(FindPortHolder("/nonexistent/ttyACM0").Pid, 0);
}

}  // namespace
}  // namespace qev
