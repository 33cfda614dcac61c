/*
 * Turns protocol bytes, outcomes and errors into words: fixed keys for programs and phrases for
 * people. The functions hold no state, and a value they do not know gets a fallback word instead
 * of an error. The port texts build on each other: SearchEntryText and OpenFailureText take their
 * wording from PortRefusalText, which takes it from HeldText and OwnTerminalText, so a change at
 * the bottom shows in both a search and a failed open.
 */
#include "cli/words.h"

#include <cstdio>

#include "protocol/packets.h"

namespace qev::cli {

// Any byte but 0 and 1 is "unknown", so a device that sends 2 is not shown as on.
std::string PlayerKey(std::uint8_t PlayerOn) {
  return PlayerOn == 1 ? "on" : PlayerOn == 0 ? "off" : "unknown";
}

// Here 0 is a mode of its own, "autonomous", and not a missing value.
std::string WorkModeKey(std::uint8_t WorkMode) {
  return WorkMode == 0 ? "autonomous" : WorkMode == 1 ? "command" : "unknown";
}

std::string ItemOutcomeKey(TItemOutcome Outcome) {
  switch (Outcome) {
    case TItemOutcome::Stored:
      return "stored";
    case TItemOutcome::NotStored:
      return "not-stored";
    case TItemOutcome::Unconfirmed:
      return "sent-unconfirmed";
    case TItemOutcome::NotSent:
      return "not-sent";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler that
  // checks enum switches can point out an outcome added later.
  return "not-sent";
}

// Worded for people and not the key with spaces: Stored is "stored" as a key but "changed" here.
std::string ItemOutcomeText(TItemOutcome Outcome) {
  switch (Outcome) {
    case TItemOutcome::Stored:
      return "changed";
    case TItemOutcome::NotStored:
      return "not stored";
    case TItemOutcome::Unconfirmed:
      return "sent, not confirmed";
    case TItemOutcome::NotSent:
      return "not sent";
  }
  return "not sent";
}

std::string ImpossibleTimeText(const std::string& Day, bool On, const std::string& Time) {
  return Day + ": the device holds an impossible " + (On ? "on" : "off") + "-time " + Time;
}

// Takes a plain integer and not an enumeration, so the default has to catch every number without a
// name.
std::string TvPowerKey(std::int32_t State) {
  switch (State) {
    case tvOn:
      return "on";
    case tvOff:
      return "off";
    case tvSwitchingOn:
      return "switching-on";
    case tvSwitchingOff:
      return "switching-off";
    case tvNoAnswer:
      return "no-answer";
    default:
      return "unknown";
  }
}

// These keys use underscores, unlike the hyphens of the outcome and power keys; programs compare
// them literally.
std::string OpenFailureKey(TOpenFailure Kind) {
  switch (Kind) {
    case TOpenFailure::NotFound:
      return "not_found";
    case TOpenFailure::NoPermission:
      return "no_permission";
    case TOpenFailure::Busy:
      return "busy";
    case TOpenFailure::NotASerialPort:
      return "not_a_serial_port";
    case TOpenFailure::SettingsRefused:
      return "settings_refused";
    // Both kinds share one key, so only the text from PortRefusalText tells the own terminal from
    // the console.
    case TOpenFailure::OwnTerminal:
    case TOpenFailure::Console:
      return "refused";
    // None gives "open_failed" as well, so this is to be asked only after an open has failed.
    case TOpenFailure::None:
    case TOpenFailure::Other:
      break;
  }
  return "open_failed";
}

std::string TvPowerText(std::int32_t State) {
  switch (State) {
    case tvOn:
      return "on";
    case tvOff:
      return "off";
    case tvSwitchingOn:
      return "switching on";
    case tvSwitchingOff:
      return "switching off";
    case tvNoAnswer:
      // Begins with "unknown" because the power state is not known, while the key keeps
      // "no-answer" apart from "unknown".
      return "unknown (the television did not answer the controller)";
    default:
      return "unknown";
  }
}

namespace {

// Each text brings its own colon, so it can be appended directly, and an unknown hold adds
// nothing.
std::string HoldText(THold Hold) {
  switch (Hold) {
    case THold::Exclusive:
      return ": it made the port exclusive";
    case THold::Locked:
      return ": it has the port locked";
    case THold::LockFile:
      return ": its lock file names the port";
    case THold::Open:
      return ": it has the port open";
    case THold::Unknown:
      break;
  }
  return {};
}

// Copes with each part missing: holder "app" and PID 812 give "(app, PID 812)", the PID alone
// "(PID 812)", and neither leaves the parentheses out. The kind of hold follows, such as ": it has
// the port open".
std::string HeldText(const TOpenError& Error) {
  std::string who = Error.Holder;
  if (Error.HolderPid > 0) {
    who += (who.empty() ? "PID " : ", PID ") + std::to_string(Error.HolderPid);
  }
  return "held by another program" + (who.empty() ? std::string() : " (" + who + ")") +
         HoldText(Error.Hold);
}

std::string OwnTerminalText(TOwnTerminal Own) {
  switch (Own) {
    case TOwnTerminal::Input:
      return "the program's own standard input";
    case TOwnTerminal::Output:
      return "the program's own standard output";
    case TOwnTerminal::Error:
      return "the program's own standard error";
    // None shares the answer of the controlling terminal, so the sentence is complete for every
    // value.
    case TOwnTerminal::Controlling:
    case TOwnTerminal::None:
      break;
  }
  return "the terminal this program runs in (its controlling terminal)";
}

}  // namespace

// Returns the rest of a sentence, starting with "is" or "cannot"; the caller puts the port or "it"
// in front. A new text must keep that form.
std::string PortRefusalText(const TOpenError& Error) {
  switch (Error.Kind) {
    case TOpenFailure::Busy:
      return "is " + HeldText(Error);
    case TOpenFailure::OwnTerminal:
      return "is " + OwnTerminalText(Error.Own) + ", not a controller's port";
    case TOpenFailure::Console:
      return "is the system console, not a controller's port";
    case TOpenFailure::NotASerialPort:
      return "is not a serial port";
    // Kinds such as NotFound and NoPermission get no detail here; OpenFailureText handles those
    // itself and does not reach this line with them.
    default:
      return "cannot be opened";
  }
}

std::string SearchEntryText(const TSearchEntry& Entry, const std::string& Port) {
  switch (Entry.Step) {
    case TSearchStep::Probed:
      return "trying " + Port;
    case TSearchStep::Legacy:
      return "skipping " + Port + ": a legacy port the search never opens";
    // Leaves the switch for the one text that needs the reason: a console port P reads "skipping
    // P: it is the system console, not a controller's port".
    case TSearchStep::Refused:
      break;
  }
  return "skipping " + Port + ": it " + PortRefusalText(Entry.Why);
}

// Exists is the caller's finding about the path and matters only for NotFound, where it separates
// a missing name from a node without a device.
std::string OpenFailureText(const TOpenError& Error, const std::string& Port, bool Exists) {
  const std::string& port = Port;
  switch (Error.Kind) {
    case TOpenFailure::NotFound:
      if (Exists) {
        return "port " + port + " exists, but no device is behind it (system error " +
               std::to_string(Error.SystemError) + ")";
      }
      return "port " + port + " does not exist";
    case TOpenFailure::NoPermission:
      // The advice follows from the error's details, so that joining a group is suggested only
      // when AccessAdviceOf says so.
      switch (AccessAdviceOf(Error)) {
        case TAccessAdvice::JoinGroup:
          return "port " + port +
                 " cannot be opened: permission denied (the device belongs to the group " +
                 Error.Group + "); add yourself to it (sudo usermod -aG " + Error.Group +
                 " \"$USER\") and log in again";
        case TAccessAdvice::UdevRule: {
          char mode[8];
          // Four octal digits with leading zeros, as chmod takes them: 0600 prints as "0600".
          // snprintf cuts anything longer than the buffer.
          std::snprintf(mode, sizeof mode, "%04o", Error.NodeMode);
          return "port " + port + " cannot be opened: permission denied (mode " + mode + ", " +
                 Error.Owner + ":" + Error.Group + ": only its owner " + Error.Owner +
                 " may open it); give users access the standard way, with a udev rule that sets " +
                 kUdevAccessRule + " or " + kUdevSeatRule + " for the device (see the README)";
        }
        case TAccessAdvice::None:
          // Leaves only the inner switch; the plain text after it is for a denial without advice.
          break;
      }
      return "port " + port + " cannot be opened: permission denied";
    case TOpenFailure::Busy:
    case TOpenFailure::OwnTerminal:
    case TOpenFailure::Console: {
      std::string text = "port " + port + " " + PortRefusalText(Error);
      // The advice is added to the refusal and does not replace it, so the user still reads who
      // holds the port.
      if (BusyAdviceOf(Error) == TBusyAdvice::UdevRule) {
        text +=
            "; it takes the controller for a modem: 'sudo qevctl udev-rule --install' makes a "
            "udev rule that tells it to leave the controller alone";
      }
      return text;
    }
    case TOpenFailure::NotASerialPort:
      return port + " is not a serial port";
    case TOpenFailure::SettingsRefused:
      return "port " + port + " refused the line settings (" + std::to_string(Error.BaudRate) +
             " baud, 8N1)";
    default:
      return "port " + port + " cannot be opened (system error " +
             std::to_string(Error.SystemError) + ")";
  }
}

std::string TooLargeText(std::size_t Limit) {
  // Integer division drops a part of a MiB: 16777216 reads "16 MiB", 1572864 reads "1 MiB".
  return "larger than " + std::to_string(Limit / (1024 * 1024)) + " MiB";
}

// SystemReason is used only for System and Limit only for TooLarge. None gives an empty text; the
// fixed texts are phrases to follow a file's name.
std::string FileFaultText(profile::TFileFault Fault, const std::string& SystemReason,
                          std::size_t Limit) {
  using profile::TFileFault;
  switch (Fault) {
    case TFileFault::None:
      return {};
    case TFileFault::System:
      return SystemReason;
    case TFileFault::Directory:
      return "is a directory";
    case TFileFault::Fifo:
      return "is a FIFO, not a file";
    case TFileFault::Device:
      return "is a device, not a file";
    case TFileFault::Socket:
      return "is a socket, not a file";
    case TFileFault::NotRegular:
      return "is not a regular file";
    case TFileFault::TooLarge:
      return TooLargeText(Limit);
  }
  return "is not a regular file";
}

}  // namespace qev::cli
