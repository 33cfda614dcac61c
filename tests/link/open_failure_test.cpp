#include "link/open_failure.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "link/com_port.h"
#include "link/port_holder.h"

namespace qev {
namespace {

namespace fs = std::filesystem;

TOpenError Error(TOpenFailure Kind, const std::string& Port, int SystemError = 0,
                 const std::string& Group = "", const std::string& Holder = "", long Pid = 0,
                 unsigned Mode = 0660) {
  TOpenError error;
  error.Owner = Group.empty() ? "" : "root";
  error.NodeMode = Group.empty() ? 0 : Mode;
  error.Kind = Kind;
  error.Port = Port;
  error.BaudRate = 38400;
  error.SystemError = SystemError;
  error.Group = Group;
  error.Holder = Holder;
  error.HolderPid = Pid;
  return error;
}

const std::string kOwnerOnly =
    "нет доступа к /dev/ttyACM0: устройство открывает только его владелец (root); доступ "
    "пользователям даёт правило udev с GROUP=\"dialout\", MODE=\"0660\" или TAG+=\"uaccess\"";

TEST(OpenFailureText, OneReasonPerKind) {
  struct Case {
    TOpenError Error;
    std::string Expected;
  };
  const std::string acm = "/dev/ttyACM0";
  const Case cases[] = {
      {Error(TOpenFailure::None, acm), ""},
      {Error(TOpenFailure::NotFound, acm, 2), "порт /dev/ttyACM0 не найден"},
      {Error(TOpenFailure::NoPermission, acm, 13, "dialout"),
       "нет доступа к /dev/ttyACM0 (группа dialout)"},
      {Error(TOpenFailure::NoPermission, acm, 13), "нет доступа к /dev/ttyACM0"},
      // Joining root is never advised: a node that only root's user or group may open needs a
      // rule that gives it to users.
      {Error(TOpenFailure::NoPermission, acm, 13, "root", "", 0, 0600), kOwnerOnly},
      {Error(TOpenFailure::NoPermission, acm, 13, "root", "", 0, 0660), kOwnerOnly},
      {Error(TOpenFailure::NoPermission, acm, 13, "dialout", "", 0, 0600), kOwnerOnly},
      {Error(TOpenFailure::NoPermission, acm, 13, "dialout", "", 0, 0640), kOwnerOnly},
      {Error(TOpenFailure::Busy, acm, 11, "", "ModemManager", 812),
       "порт занят программой ModemManager (PID 812)"},
      {Error(TOpenFailure::Busy, acm, 16), "порт занят другой программой"},
      {Error(TOpenFailure::NotASerialPort, "/tmp/notes.txt", 25),
       "/tmp/notes.txt не является последовательным портом"},
      {Error(TOpenFailure::SettingsRefused, "/dev/ttyUSB0", 22),
       "порт /dev/ttyUSB0 не принял настройки 38400 бод, 8N1"},
      {Error(TOpenFailure::Other, "/dev/ttyUSB0", 5),
       "не удалось открыть /dev/ttyUSB0 (код ошибки 5)"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenFailureText(c.Error), c.Expected);
}

// A pseudo-terminal whose slave the tests open as the port.
class Pty {
 public:
  Pty() {
    if (openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    std::array<char, 128> name{};
    if (ttyname_r(Slave, name.data(), name.size()) == 0) Path = name.data();
  }
  ~Pty() {
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Master = -1;
  int Slave = -1;
  std::string Path;
};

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
  Pty pty;
  TComPort port;
  EXPECT_FALSE(port.Open(12345, pty.Path));
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::SettingsRefused);
  EXPECT_EQ(OpenFailureText(port.LastOpenError()),
            "порт " + pty.Path + " не принял настройки 12345 бод, 8N1");
  ASSERT_TRUE(port.Open(38400, pty.Path));
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::None);
  EXPECT_EQ(OpenFailureText(port.LastOpenError()), "");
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

std::string ReasonOfOpening(const std::string& Path) {
  TComPort port;
  if (port.Open(38400, Path)) return "opened";
  return OpenFailureText(port.LastOpenError());
}

// The advice follows the node's owner, group and mode, as the user nobody meets them.
TEST(OpenFailure, NoPermissionNamesTheGroupOnlyWhereJoiningItGivesAccess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the terminal to root and to dialout";
  const ::group* dialout = getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no group dialout here";
  const struct {
    gid_t Group;
    mode_t Mode;
    std::string Expected;  // after "нет доступа к <path>"
  } cases[] = {
      {0, 0600,
       ": устройство открывает только его владелец (root); доступ пользователям даёт "
       "правило udev с GROUP=\"dialout\", MODE=\"0660\" или TAG+=\"uaccess\""},
      {dialout->gr_gid, 0660, " (группа dialout)"},
      {0, 0660,
       ": устройство открывает только его владелец (root); доступ пользователям даёт "
       "правило udev с GROUP=\"dialout\", MODE=\"0660\" или TAG+=\"uaccess\""},
  };
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_EQ(chown(pty.Path.c_str(), 0, c.Group), 0);
    ASSERT_EQ(chmod(pty.Path.c_str(), c.Mode), 0);
    const std::string reason = InChild(true, [&] { return ReasonOfOpening(pty.Path); });
    if (reason.empty()) GTEST_SKIP() << "cannot run as the user nobody here";
    EXPECT_EQ(reason, "нет доступа к " + pty.Path + c.Expected) << std::oct << c.Mode;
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
  Pty pty;
  Holder holder(pty.Path, true);
  ASSERT_TRUE(holder.Held);
  TComPort port;
  EXPECT_FALSE(port.Open(38400, pty.Path));
  const TOpenError& error = port.LastOpenError();
  EXPECT_EQ(error.Kind, TOpenFailure::Busy);
  EXPECT_EQ(error.Holder, "qev-holder");
  EXPECT_EQ(error.HolderPid, holder.Pid);
  EXPECT_EQ(OpenFailureText(error),
            "порт занят программой qev-holder (PID " + std::to_string(holder.Pid) + ")");
}

TEST(OpenFailure, BusyWhenAnotherProgramMadeTheTerminalExclusive) {
  Pty pty;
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
  const std::string named =
      "порт занят программой qev-holder (PID " + std::to_string(holder.Pid) + ")";
  EXPECT_EQ(reason, root ? "порт занят другой программой" : named);
  // What fuser sees: the holder's open file, found without any lock.
  if (root) {
    const TPortHolder found = FindPortHolder(pty.Path);
    EXPECT_EQ(found.Pid, holder.Pid);
    EXPECT_EQ(found.Name, "qev-holder");
  }
}

TEST(OpenFailure, NoHolderForAPortNobodyHolds) {
  Pty pty;
  // The test itself keeps the terminal open; it is not another program.
  EXPECT_EQ(FindPortHolder(pty.Path).Pid, 0);
  EXPECT_EQ(FindPortHolder("/nonexistent/ttyACM0").Pid, 0);
}

}  // namespace
}  // namespace qev
