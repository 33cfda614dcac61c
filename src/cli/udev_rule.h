#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "link/port_info.h"

namespace qev::cli {

// Who may open the controller's node, besides root.
enum class TUdevAccess {
  Group,  // the members of a group (dialout, Debian's group for serial ports)
  Seat,   // the user at the machine's seat (systemd-logind's uaccess tag)
};

// The udev rule for one controller's USB device: a stable link under /dev/qev, the modem
// manager told to leave it alone, and access for a group or the seat's user.
struct TUdevRule {
  std::string Text;      // the rule file's whole text
  std::string FileName;  // its name in the rules folder, early enough for the uaccess tag
  std::string Link;      // the stable link's path, "/dev/qev/A1B2C3"
  // Why the link may lead to another device some day (a device without a serial number); empty
  // when it names this device alone.
  std::string Warning;
};

// The rule for the USB device that Info describes, keyed on its vendor, product and serial
// number (or, without one, on the USB socket it is plugged into); nothing for a port without
// USB ids. Group is the group's name for TUdevAccess::Group.
std::optional<TUdevRule> MakeUdevRule(const TPortInfo& Info, TUdevAccess Access,
                                      const std::string& Group);

// A group name that udev takes and that cannot break the rule's quoting.
bool UdevGroupNameValid(const std::string& Group);

// What qevctl udev-rule was asked for.
struct TUdevRuleRequest {
  TUdevAccess Access = TUdevAccess::Group;
  std::string Group = "dialout";
  bool Install = false;
};

// Where the rule is installed and what reloads udev. QEV_UDEV_RULES_DIR and QEV_UDEVADM stand
// for /etc/udev/rules.d and udevadm, and QEV_SYS_ROOT for /sys, so that a test gives the
// program a rules folder and a udev of its own.
std::string UdevRulesFolder();

// Why --install cannot be done by this user (the rules folder is root's), before any port is
// opened; empty when it can.
std::string UdevInstallProblem();

// The rule for the controller's port Port (a path or a link to it), printed, and with Install
// written to the rules folder and udev reloaded for that device. NotAsked is empty when the
// controller answered on the port; otherwise it says why it was not asked (the modem manager
// holds the port), and the report tells that the rule is made from the port's USB identity alone.
TOutcome UdevRuleCommand(const std::string& Port, const TUdevRuleRequest& Request,
                         const std::string& NotAsked);

}  // namespace qev::cli
