// qevctl's words for the core's codes: English for people, keys for --json, and the
// permission advice that the core decides, worded once here.
#include "cli/words.h"

#include <gtest/gtest.h>

#include "control/qev_control.h"
#include "support/open_errors.h"

namespace qev::cli {
namespace {

using support::FailedOpen;

// Each row pairs an error with the whole sentence expected for it, so changing any wording in
// OpenFailureText means changing the row here too.
TEST(Words, OneReasonPerOpenFailureWithTheAdviceTheCoreChose) {
  // FailedOpen takes the kind of failure and the system error number; the rows about permissions
  // also pass owner, group and mode. Hold is not set here, and the sentence expected for this
  // error says nothing about how the port is held.
  TOpenError held = FailedOpen(TOpenFailure::Busy, 5);
  held.Holder = "ModemManager";
  // Copied before the PID is set, so held stays without one. The two rows then differ only in the
  // parentheses: "(ModemManager)" against "(ModemManager, PID 812)".
  TOpenError heldWithPid = held;
  heldWithPid.HolderPid = 812;
  // Builds a Busy error that varies in how the port is held and in what is known of the holder. An
  // empty Name or a Pid of 0 stands for unknown and must leave no trace in the sentence.
  const auto heldSo = [](THold How, const std::string& Name, long Pid) {
    TOpenError error = FailedOpen(TOpenFailure::Busy, 16);
    error.Hold = How;
    error.Holder = Name;
    error.HolderPid = Pid;
    return error;
  };
  // These four cover each mix of known and unknown holder: name and PID give "(minicom, PID 77)",
  // neither gives no parentheses at all, a PID alone gives "(PID 9)" and a name alone gives
  // "(sleep)". Each also has its own THold value, which picks the clause after the colon.
  const TOpenError lockFile = heldSo(THold::LockFile, "minicom", 77);
  const TOpenError exclusive = heldSo(THold::Exclusive, "", 0);
  const TOpenError locked = heldSo(THold::Locked, "", 9);
  const TOpenError open = heldSo(THold::Open, "sleep", 0);
  TOpenError controlling = FailedOpen(TOpenFailure::OwnTerminal, 0);
  controlling.Own = TOwnTerminal::Controlling;
  // Copied from controlling, so the two errors differ only in Own, and that alone changes the
  // sentence.
  TOpenError onStderr = controlling;
  onStderr.Own = TOwnTerminal::Error;
  const struct {
    TOpenError Error;
    // Tells apart two cases with the same error: NotFound with 5 reads "does not exist" when this
    // is false, and "exists, but no device is behind it" when it is true.
    bool Exists;
    std::string Expected;
  } cases[] = {
      {FailedOpen(TOpenFailure::NotFound, 5), false, "port ttyACM0 does not exist"},
      {FailedOpen(TOpenFailure::NotFound, 5), true,
       "port ttyACM0 exists, but no device is behind it (system error 5)"},
      {FailedOpen(TOpenFailure::NoPermission, 5), true,
       "port ttyACM0 cannot be opened: permission denied"},
      {FailedOpen(TOpenFailure::NoPermission, 5, "root", "dialout", 0660), true,
       "port ttyACM0 cannot be opened: permission denied (the device belongs to the group "
       "dialout); add yourself to it (sudo usermod -aG dialout \"$USER\") and log in again"},
      {FailedOpen(TOpenFailure::NoPermission, 5, "root", "root", 0660), true,
       "port ttyACM0 cannot be opened: permission denied (mode 0660, root:root: only its owner "
       "root may open it); give users access the standard way, with a udev rule that sets "
       "GROUP=\"dialout\", MODE=\"0660\" or TAG+=\"uaccess\" for the device (see the README)"},
      {FailedOpen(TOpenFailure::Busy, 5), true, "port ttyACM0 is held by another program"},
      {held, true,
       "port ttyACM0 is held by another program (ModemManager); it takes the controller for a "
       "modem: 'sudo qevctl udev-rule --install' makes a udev rule that tells it to leave the "
       "controller alone"},
      {heldWithPid, true,
       "port ttyACM0 is held by another program (ModemManager, PID 812); it takes the controller "
       "for a modem: 'sudo qevctl udev-rule --install' makes a udev rule that tells it to leave "
       "the controller alone"},
      {lockFile, true,
       "port ttyACM0 is held by another program (minicom, PID 77): its lock file names the port"},
      {exclusive, true, "port ttyACM0 is held by another program: it made the port exclusive"},
      {locked, true, "port ttyACM0 is held by another program (PID 9): it has the port locked"},
      {open, true, "port ttyACM0 is held by another program (sleep): it has the port open"},
      {controlling, true,
       "port ttyACM0 is the terminal this program runs in (its controlling terminal), not a "
       "controller's port"},
      {onStderr, true, "port ttyACM0 is the program's own standard error, not a controller's port"},
      {FailedOpen(TOpenFailure::Console, 0), true,
       "port ttyACM0 is the system console, not a controller's port"},
      {FailedOpen(TOpenFailure::NotASerialPort, 5), true, "ttyACM0 is not a serial port"},
      {FailedOpen(TOpenFailure::SettingsRefused, 5), true,
       "port ttyACM0 refused the line settings (38400 baud, 8N1)"},
      {FailedOpen(TOpenFailure::Other, 5), true, "port ttyACM0 cannot be opened (system error 5)"},
  };
  // The name is the one the user gave, not the path that was opened.
  for (const auto& c : cases) EXPECT_EQ(OpenFailureText(c.Error, "ttyACM0", c.Exists), c.Expected);
}

// Each port of the search as qevctl's progress and trace lines name it.
TEST(Words, EachPortOfTheSearchTriedOrLeftAloneWithWhy) {
  TOpenError console = FailedOpen(TOpenFailure::Console, 0);
  TOpenError held = FailedOpen(TOpenFailure::Busy, 16);
  held.Holder = "gpsd";
  held.HolderPid = 812;
  // With Hold set, the reason ends in "it has the port open", the same clause the open failure
  // gets.
  held.Hold = THold::Open;
  const struct {
    TSearchEntry Entry;
    std::string Expected;
  } cases[] = {
      {{"/dev/ttyUSB0", TSearchStep::Probed, {}}, "trying ttyUSB0"},
      {{"/dev/ttyS0", TSearchStep::Legacy, {}},
       "skipping ttyUSB0: a legacy port the search never opens"},
      {{"/dev/ttyUSB1", TSearchStep::Refused, held},
       "skipping ttyUSB0: it is held by another program (gpsd, PID 812): it has the port open"},
      {{"/dev/ttyS4", TSearchStep::Refused, console},
       "skipping ttyUSB0: it is the system console, not a controller's port"},
  };
  // Every row passes ttyUSB0, even where the entry's path is /dev/ttyS0 or /dev/ttyS4, so a text
  // that took its name from the path would fail.
  for (const auto& c : cases) EXPECT_EQ(SearchEntryText(c.Entry, "ttyUSB0"), c.Expected);
}

TEST(Words, TheTelevisionsStateAsAKeyAndInEnglish) {
  const struct {
    // A plain integer, so that a row can also hold a bare number such as 5, which must read
    // "unknown" just as kTvStateNotAsked does.
    std::int32_t State;
    const char* Key;
    const char* Text;
  } cases[] = {
      {tvOn, "on", "on"},
      {tvOff, "off", "off"},
      {tvSwitchingOn, "switching-on", "switching on"},
      {tvSwitchingOff, "switching-off", "switching off"},
      {tvNoAnswer, "no-answer", "unknown (the television did not answer the controller)"},
      {kTvStateNotAsked, "unknown", "unknown"},
      {5, "unknown", "unknown"},
  };
  for (const auto& c : cases) {
    // The state is streamed into the message because several rows expect the same "unknown", and
    // the texts alone would not tell which row failed.
    EXPECT_EQ(TvPowerKey(c.State), c.Key) << c.State;
    EXPECT_EQ(TvPowerText(c.State), c.Text) << c.State;
  }
  // 0 and 1 are the known values; 2 checks that a value beyond them gives "unknown" and is not
  // taken for "on".
  EXPECT_EQ(PlayerKey(0), "off");
  EXPECT_EQ(PlayerKey(1), "on");
  EXPECT_EQ(PlayerKey(2), "unknown");
  EXPECT_EQ(WorkModeKey(0), "autonomous");
  EXPECT_EQ(WorkModeKey(1), "command");
  EXPECT_EQ(WorkModeKey(2), "unknown");
}

}  // namespace
}  // namespace qev::cli
