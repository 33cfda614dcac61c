// qevctl's words for the core's codes: English for people, keys for --json, and the
// permission advice that the core decides, worded once here.
#include "cli/words.h"

#include <gtest/gtest.h>

#include "control/qev_control.h"

namespace qev::cli {
namespace {

TOpenError Failure(TOpenFailure Kind, const std::string& Owner = "", const std::string& Group = "",
                   unsigned Mode = 0) {
  TOpenError error;
  error.Kind = Kind;
  error.Port = "/dev/ttyACM0";
  error.BaudRate = 38400;
  error.SystemError = 5;
  error.Owner = Owner;
  error.Group = Group;
  error.NodeMode = Mode;
  return error;
}

TEST(Words, OneReasonPerOpenFailureWithTheAdviceTheCoreChose) {
  TOpenError held = Failure(TOpenFailure::Busy);
  held.Holder = "ModemManager";
  TOpenError heldWithPid = held;
  heldWithPid.HolderPid = 812;
  const struct {
    TOpenError Error;
    bool Exists;
    std::string Expected;
  } cases[] = {
      {Failure(TOpenFailure::NotFound), false, "port ttyACM0 does not exist"},
      {Failure(TOpenFailure::NotFound), true,
       "port ttyACM0 exists, but no device is behind it (system error 5)"},
      {Failure(TOpenFailure::NoPermission), true,
       "port ttyACM0 cannot be opened: permission denied"},
      {Failure(TOpenFailure::NoPermission, "root", "dialout", 0660), true,
       "port ttyACM0 cannot be opened: permission denied (the device belongs to the group "
       "dialout); add yourself to it (sudo usermod -aG dialout \"$USER\") and log in again"},
      {Failure(TOpenFailure::NoPermission, "root", "root", 0660), true,
       "port ttyACM0 cannot be opened: permission denied (mode 0660, root:root: only its owner "
       "root may open it); give users access the standard way, with a udev rule that sets "
       "GROUP=\"dialout\", MODE=\"0660\" or TAG+=\"uaccess\" for the device (see the README)"},
      {Failure(TOpenFailure::Busy), true, "port ttyACM0 is held by another program"},
      {held, true, "port ttyACM0 is held by another program (ModemManager)"},
      {heldWithPid, true, "port ttyACM0 is held by another program (ModemManager, PID 812)"},
      {Failure(TOpenFailure::NotASerialPort), true, "ttyACM0 is not a serial port"},
      {Failure(TOpenFailure::SettingsRefused), true,
       "port ttyACM0 refused the line settings (38400 baud, 8N1)"},
      {Failure(TOpenFailure::Other), true, "port ttyACM0 cannot be opened (system error 5)"},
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
