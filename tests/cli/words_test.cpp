// qevctl's words for the core's codes: English for people, keys for --json, and the
// permission advice that the core decides, worded once here.
#include "cli/words.h"

#include <gtest/gtest.h>

#include "control/qev_control.h"
#include "support/open_errors.h"

namespace qev::cli {
namespace {

using support::FailedOpen;

TEST(Words, OneReasonPerOpenFailureWithTheAdviceTheCoreChose) {
  TOpenError held = FailedOpen(TOpenFailure::Busy, 5);
  held.Holder = "ModemManager";
  TOpenError heldWithPid = held;
  heldWithPid.HolderPid = 812;
  TOpenError heldByOther = held;
  heldByOther.Holder = "minicom";
  heldByOther.HolderPid = 90;
  const struct {
    TOpenError Error;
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
       "port ttyACM0 is held by another program (ModemManager), which takes the controller for "
       "a modem; 'sudo qevctl udev-rule --install' gives it a rule that tells the modem manager "
       "to leave it alone"},
      {heldWithPid, true,
       "port ttyACM0 is held by another program (ModemManager, PID 812), which takes the "
       "controller for a modem; 'sudo qevctl udev-rule --install' gives it a rule that tells the "
       "modem manager to leave it alone"},
      {heldByOther, true, "port ttyACM0 is held by another program (minicom, PID 90)"},
      {FailedOpen(TOpenFailure::NotASerialPort, 5), true, "ttyACM0 is not a serial port"},
      {FailedOpen(TOpenFailure::SettingsRefused, 5), true,
       "port ttyACM0 refused the line settings (38400 baud, 8N1)"},
      {FailedOpen(TOpenFailure::Other, 5), true, "port ttyACM0 cannot be opened (system error 5)"},
  };
  // The name is the one the user gave, not the path that was opened.
  for (const auto& c : cases) EXPECT_EQ(OpenFailureText(c.Error, "ttyACM0", c.Exists), c.Expected);
}

TEST(Words, TheTelevisionsStateAsAKeyAndInEnglish) {
  const struct {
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
    EXPECT_EQ(TvPowerKey(c.State), c.Key) << c.State;
    EXPECT_EQ(TvPowerText(c.State), c.Text) << c.State;
  }
  EXPECT_EQ(PlayerKey(0), "off");
  EXPECT_EQ(PlayerKey(1), "on");
  EXPECT_EQ(PlayerKey(2), "unknown");
  EXPECT_EQ(WorkModeKey(0), "autonomous");
  EXPECT_EQ(WorkModeKey(1), "command");
  EXPECT_EQ(WorkModeKey(2), "unknown");
}

}  // namespace
}  // namespace qev::cli
