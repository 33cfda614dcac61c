// What the serial port leaves as it found it: the line settings of every terminal it opened,
// and, untouched, whatever is no port of a device (a file, a FIFO, the user's own terminal, the
// console, a terminal another program holds).
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/com_port.h"
#include "link/port_holder.h"
#include "link/terminal_rule.h"
#include "support/foreign_terminal.h"

namespace qev {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at its end.
class TFolder {
 public:
  TFolder() {
    std::string path = ::testing::TempDir() + "qev-port-safety-XXXXXX";
    Path = mkdtemp(path.data());
  }
  ~TFolder() { fs::remove_all(Path); }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
  fs::path Path;
};

// Every way a port that was opened ends: the line settings are the terminal's own again.
TEST(PortSafety, EveryCloseAndEveryFailedOpenPutsTheLineSettingsBack) {
  const struct {
    const char* Name;
    std::function<void(TComPort&, const std::string&)> Use;
  } cases[] = {
      {"opened, used, closed",
       [](TComPort& Port, const std::string& Path) {
         ASSERT_TRUE(Port.Open(38400, Path));
         const std::uint8_t ping[] = {0xff, 0x01, 0xfe};
         EXPECT_EQ(Port.Write(ping, 3), 3);
         Port.Close();
       }},
      {"opened and destroyed",
       [](TComPort& Port, const std::string& Path) { ASSERT_TRUE(Port.Open(38400, Path)); }},
      {"opened again over itself",
       [](TComPort& Port, const std::string& Path) {
         ASSERT_TRUE(Port.Open(38400, Path));
         ASSERT_TRUE(Port.Open(115200, Path));
         Port.Close();
       }},
      {"a rate the terminal refuses",
       [](TComPort& Port, const std::string& Path) {
         EXPECT_FALSE(Port.Open(12345, Path));
         EXPECT_EQ(Port.LastOpenError().Kind, TOpenFailure::SettingsRefused);
       }},
      {"released on the way out, then closed",
       [](TComPort& Port, const std::string& Path) {
         ASSERT_TRUE(Port.Open(38400, Path));
         ReleaseExclusivePorts();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    support::TForeignTerminal terminal(true);
    {
      TComPort port;
      c.Use(port, terminal.Path);
      if (std::string(c.Name).rfind("released", 0) == 0) {
        EXPECT_TRUE(terminal.Unchanged()) << "the release puts the settings back at once";
      }
    }
    EXPECT_TRUE(terminal.Unchanged());
  }
}

// Nothing that is no terminal is opened: inotify sees no open of the file, the FIFO or the
// folder.
TEST(PortSafety, WhatIsNoPortOfADeviceIsRefusedBeforeAnythingOfItChanges) {
  TFolder folder;
  const fs::path file = folder.Path / "notes.txt";
  std::ofstream(file) << "not a port";
  const fs::path fifo = folder.Path / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.Path.c_str(), IN_OPEN), 0);
  for (const fs::path& path : {file, fifo, folder.Path}) {
    TComPort port;
    EXPECT_FALSE(port.Open(38400, path.string())) << path;
    EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::NotASerialPort) << path;
  }
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "something in the folder was opened";
  close(watch);
}

// A terminal another program made exclusive is left as it is, by administrators too, whom the
// flag does not keep out.
TEST(PortSafety, ATerminalAnotherProgramMadeExclusiveIsLeftAsItIs) {
  support::TForeignTerminal terminal(true);
  ASSERT_EQ(ioctl(terminal.Slave, TIOCEXCL), 0);
  TComPort port;
  EXPECT_FALSE(port.Open(38400, terminal.Path));
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::Busy);
  ioctl(terminal.Slave, TIOCNXCL);
  EXPECT_TRUE(terminal.Unchanged());
  EXPECT_TRUE(terminal.Received().empty());
}

// For the search's probe, a terminal that another program only has open counts as held; a
// connection the user asked for opens it all the same.
TEST(PortSafety, AProbeLeavesATerminalAnotherProgramHasOpen) {
  support::TForeignTerminal terminal(true);
  terminal.HoldInAnotherProgram();
  const TOpenError refusal = RefusalBeforeOpen(terminal.Path, TOpenMode::Probe);
  EXPECT_EQ(refusal.Kind, TOpenFailure::Busy);
  EXPECT_EQ(refusal.Hold, THold::Open);
  EXPECT_EQ(refusal.HolderPid, terminal.Holder);
  EXPECT_EQ(refusal.Holder, "sleep");
  TComPort port;
  EXPECT_FALSE(port.Open(38400, terminal.Path, TOpenMode::Probe));
  EXPECT_TRUE(terminal.Unchanged());
  EXPECT_EQ(RefusalBeforeOpen(terminal.Path, TOpenMode::Connect).Kind, TOpenFailure::None);
}

// A search looks at every port at once: each gets the same refusal as when looked at alone, in
// the order given, whatever the other ports are (another program's, free, no port, missing).
TEST(PortSafety, TheRefusalsOfManyPortsAtOnceAreThoseOfEachAlone) {
  TFolder folder;
  support::TForeignTerminal held(true);
  held.HoldInAnotherProgram();
  support::TForeignTerminal other(true);
  other.HoldInAnotherProgram();
  support::TForeignTerminal free(false);
  const fs::path file = folder.Path / "file";
  std::ofstream(file) << "";
  const std::vector<std::string> paths = {free.Path,  held.Path, file.string(),
                                          other.Path, free.Path, (folder.Path / "gone").string(),
                                          held.Path};
  for (const TOpenMode mode : {TOpenMode::Probe, TOpenMode::Connect, TOpenMode::ProbeLookedAt}) {
    const std::vector<TOpenError> refusals = RefusalsBeforeOpen(paths, mode);
    ASSERT_EQ(refusals.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i] + " as port " + std::to_string(i) + ", mode " +
                   std::to_string(static_cast<int>(mode)));
      const TOpenError alone = RefusalBeforeOpen(paths[i], mode);
      EXPECT_EQ(refusals[i].Kind, alone.Kind);
      EXPECT_EQ(refusals[i].Hold, alone.Hold);
      EXPECT_EQ(refusals[i].HolderPid, alone.HolderPid);
      EXPECT_EQ(refusals[i].Holder, alone.Holder);
    }
    const bool probe = mode == TOpenMode::Probe;
    EXPECT_EQ(refusals[1].HolderPid, probe ? held.Holder : 0);
    EXPECT_EQ(refusals[3].HolderPid, probe ? other.Holder : 0);
    EXPECT_EQ(refusals[0].Kind, TOpenFailure::None);
    EXPECT_EQ(refusals[2].Kind, TOpenFailure::NotASerialPort);
    EXPECT_EQ(refusals[5].Kind, TOpenFailure::NotFound);
  }
  // What the probe's open after such a look still refuses: everything but another program's
  // open files, which it does not go through again.
  TComPort port;
  EXPECT_FALSE(port.Open(38400, file.string(), TOpenMode::ProbeLookedAt));
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::NotASerialPort);
  EXPECT_TRUE(held.Unchanged());
  EXPECT_TRUE(other.Unchanged());
}

// One pass over the processes' open files finds the holder of every port: the first process by
// id that locked it before the first that only has it open, never the asking program, a port
// through a link as the node itself.
TEST(PortHolder, OnePassFindsTheHolderOfEachPort) {
  TFolder folder;
  const fs::path proc = folder.Path / "proc";
  const auto node = [&folder](const std::string& Name) {
    const fs::path path = folder.Path / Name;
    std::ofstream(path) << "";
    return path;
  };
  const fs::path a = node("ttyA");
  const fs::path b = node("ttyB");
  const fs::path c = node("ttyC");
  const fs::path d = node("ttyD");
  const fs::path link = folder.Path / "by-id-A";
  fs::create_symlink(a, link);
  const std::string self = std::to_string(getpid());
  // Each open file of a process, with the lock on it when Locked (its fdinfo as the system
  // writes it).
  struct TOpen {
    fs::path File;
    bool Locked = false;
  };
  const auto process = [&proc](const std::string& Pid, const std::string& Name,
                               const std::vector<TOpen>& Open) {
    fs::create_directories(proc / Pid / "fd");
    fs::create_directories(proc / Pid / "fdinfo");
    std::ofstream(proc / Pid / "comm") << Name << "\n";
    int fd = 3;
    for (const TOpen& open : Open) {
      const std::string number = std::to_string(fd++);
      fs::create_symlink(open.File, proc / Pid / "fd" / number);
      std::ofstream(proc / Pid / "fdinfo" / number)
          << "pos:\t0\nflags:\t02\nmnt_id:\t34\nino:\t11\n"
          << (open.Locked ? "lock:\t1: FLOCK  ADVISORY  WRITE " + Pid + " 00:1e:11 0 EOF\n" : "");
    }
  };
  process("300", "late", {{c}, {a}});
  process("200", "early", {{d}, {a}, {b}});
  process("9000", "locker", {{b, true}});
  process("9100", "second", {{b, true}, {d}});
  process(self, "self", {{c, true}});
  const fs::path gone = folder.Path / "gone";
  const struct {
    fs::path Port;
    long Pid;
    const char* Name;
  } cases[] = {
      {a, 200, "early"},    {b, 9000, "locker"}, {c, 300, "late"},  {d, 200, "early"},
      {link, 200, "early"}, {gone, 0, ""},       {a, 200, "early"},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(c.Port.string());
  const std::vector<TPortHolder> holders = FindPortHolders(paths, proc.string());
  ASSERT_EQ(holders.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i] + " as port " + std::to_string(i));
    EXPECT_EQ(holders[i].Pid, cases[i].Pid);
    EXPECT_EQ(holders[i].Name, cases[i].Name);
    EXPECT_EQ(FindPortHolder(paths[i], proc.string()).Pid, cases[i].Pid);
  }
}

// The rule on device numbers, over the drivers a system lists, a controlling terminal, a
// terminal on standard output and a serial console.
TEST(TerminalRule, RefusesTheUsersTerminalsTheConsoleAndWhatIsNoSerialTerminal) {
  const std::string drivers =
      "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
      "/dev/console         /dev/console    5       1 system:console\n"
      "/dev/ptmx            /dev/ptmx       5       2 system\n"
      "/dev/vc/0            /dev/vc/0       4       0 system:vtmaster\n"
      "ttyprintk            /dev/ttyprintk  5       3 console\n"
      "usbserial            /dev/ttyUSB   188 0-511 serial\n"
      "serial               /dev/ttyS       4 64-111 serial\n"
      "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
      "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
      "unknown              /dev/tty        4 1-63 console\n"
      "a line that is no driver\n"
      "broken               /dev/x         7x 0-1 serial\n"
      "backwards            /dev/y          9 5-1 serial\n";
  TTerminalContext context;
  context.Drivers = ParseTerminalDrivers(drivers);
  ASSERT_EQ(context.Drivers.size(), 10u) << "the three lines that are no driver are left out";
  context.Controlling = TDeviceNumber{136, 7};
  context.Streams[1] = TDeviceNumber{136, 9};
  context.Consoles = {{4, 66}};
  using K = TOpenFailure;
  using O = TOwnTerminal;
  const struct {
    TDeviceNumber Device;
    TOpenFailure Kind;
    TOwnTerminal Own;
    const char* What;
  } cases[] = {
      {{5, 0}, K::OwnTerminal, O::Controlling, "/dev/tty"},
      {{136, 7}, K::OwnTerminal, O::Controlling, "the controlling terminal"},
      {{136, 9}, K::OwnTerminal, O::Output, "the terminal on standard output"},
      {{5, 1}, K::Console, O::None, "/dev/console"},
      {{4, 0}, K::Console, O::None, "/dev/tty0"},
      {{4, 5}, K::Console, O::None, "a virtual console"},
      {{4, 63}, K::Console, O::None, "the last virtual console"},
      {{5, 3}, K::Console, O::None, "a console driver's terminal"},
      {{4, 66}, K::Console, O::None, "the serial port the console writes to"},
      {{4, 64}, K::None, O::None, "a serial port"},
      {{188, 511}, K::None, O::None, "the last USB serial port"},
      {{136, 8}, K::None, O::None, "another pseudo-terminal"},
      {{5, 2}, K::NotASerialPort, O::None, "/dev/ptmx"},
      {{128, 8}, K::NotASerialPort, O::None, "a pseudo-terminal's master"},
      {{188, 512}, K::NotASerialPort, O::None, "past the USB driver's minors"},
      {{1, 5}, K::NotASerialPort, O::None, "/dev/zero"},
      {{10, 130}, K::NotASerialPort, O::None, "a watchdog"},
  };
  for (const auto& c : cases) {
    const TTerminalRefusal refusal = TerminalRefusalOf(c.Device, context);
    EXPECT_EQ(refusal.Kind, c.Kind) << c.What;
    EXPECT_EQ(refusal.Own, c.Own) << c.What;
  }
  // A system that does not list its drivers: the fixed numbers still decide, and the open
  // tells a terminal from any other device.
  const TTerminalContext unlisted;
  EXPECT_EQ(TerminalRefusalOf({4, 9}, unlisted).Kind, TOpenFailure::Console);
  EXPECT_EQ(TerminalRefusalOf({5, 0}, unlisted).Kind, TOpenFailure::OwnTerminal);
  EXPECT_EQ(TerminalRefusalOf({1, 5}, unlisted).Kind, TOpenFailure::None);
}

// A lock file names a live program other than this one: in text or as four bytes, under the
// port's name or the name of the node a link leads to.
TEST(PortHolder, ALockFileOfALiveOtherProgramHoldsThePort) {
  TFolder folder;
  const fs::path locks = folder.Path / "lock";
  const fs::path proc = folder.Path / "proc";
  fs::create_directories(locks);
  fs::create_directories(proc / "4242");
  std::ofstream(proc / "4242" / "comm") << "minicom\n";
  const fs::path node = folder.Path / "ttyQEV9";
  std::ofstream(node) << "";
  const fs::path link = folder.Path / "by-id-link";
  fs::create_symlink(node, link);
  const std::int32_t binary = 4242;
  const std::string self = std::to_string(getpid());
  const struct {
    std::string Lock;
    std::string Content;
    std::string Port;
    long Pid;
  } cases[] = {
      {"LCK..ttyQEV9", "      4242\n", node.string(), 4242},
      {"LCK..ttyQEV9", "4242\n", link.string(), 4242},
      {"LCK..ttyQEV9", std::string(reinterpret_cast<const char*>(&binary), 4), node.string(), 4242},
      {"LCK..ttyQEV9", "      4243\n", node.string(), 0},  // that program has ended
      {"LCK..ttyQEV9", "      " + self + "\n", node.string(), 0},
      {"LCK..ttyQEV9", "garbage\n", node.string(), 0},
      {"LCK..ttyQEV8", "      4242\n", node.string(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lock + " '" + c.Content + "' for " + c.Port);
    fs::remove_all(locks);
    fs::create_directories(locks);
    std::ofstream(locks / c.Lock, std::ios::binary) << c.Content;
    fs::create_directories(proc / self);
    const TPortHolder holder = LockFileHolder(c.Port, {locks.string()}, proc.string());
    EXPECT_EQ(holder.Pid, c.Pid);
    EXPECT_EQ(holder.Name, c.Pid != 0 ? "minicom" : "");
  }
  // A port in a folder of /dev has its folder in the name.
  std::ofstream(locks / "LCK..pts_77") << "4242\n";
  EXPECT_EQ(LockFileHolder("/dev/pts/77", {locks.string()}, proc.string()).Pid, 4242);
}

}  // namespace
}  // namespace qev
