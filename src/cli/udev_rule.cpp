/*
 * Makes a udev rule from the USB identity of a port and, on request, installs it. UdevRuleCommand
 * looks the port up, lets MakeUdevRule compose the text, has Install write the file and run
 * udevadm, and then reports the rule as JSON and as lines. Strings that come from the device are
 * reduced to plain characters before they enter the rule, its file name or its link. The rules
 * folder, the tool and the sysfs root come from environment variables or their defaults.
 */
#include "cli/udev_rule.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/known_ports.h"
#include "cli/platform.h"
#include "link/port_name.h"

// POSIX leaves this declaration to the program; RunTool hands it on so that the tool runs with the
// same environment.
extern char** environ;

namespace qev::cli {

namespace {

// udevadm reloads and triggers in well under a second; a udev that hangs must not hang qevctl.
constexpr std::chrono::seconds kToolBound{60};
constexpr std::chrono::milliseconds kToolPoll{10};
constexpr std::size_t kMostGroupName = 32;

// A variable that is set but empty counts as unset, so an empty override cannot turn a path into
// "/class/tty/...".
std::string Environment(const char* Name, const char* Otherwise) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != '\0' ? value : Otherwise;
}

// The characters kept in names and matches; Colon also allows ':'. The cast is needed because
// isalnum is undefined for a negative char, which a byte above 127 can be.
bool Plain(char C, bool Colon) {
  const auto c = static_cast<unsigned char>(C);
  return std::isalnum(c) != 0 || C == '.' || C == '_' || C == '-' || C == '+' ||
         (Colon && C == ':');
}

// A USB string as a udev match: a character that would end the quotes or act as a pattern
// (*, ?, [, |) matches as any one character, so that the match stays strict in length and in
// every plain character.
std::string MatchValue(std::string Text) {
  // The serial AB*1" becomes AB?1?, and a space becomes '?' too.
  for (char& c : Text) {
    if (!Plain(c, true)) c = '?';
  }
  return Text;
}

// A USB string as the name of a link in /dev/qev: one path part, never "." or "..".
std::string LinkName(std::string Text) {
  // Slashes and colons are replaced, so "1-2:1.0" becomes "1-2_1.0" and no text can add a folder
  // level.
  for (char& c : Text) {
    if (!Plain(c, false)) c = '_';
  }
  // Text of dots alone would name a folder: ".." becomes "__". An empty text stays empty, but
  // MakeUdevRule passes none.
  if (Text.find_first_not_of('.') == std::string::npos) Text.assign(Text.size(), '_');
  return Text;
}

// Four lower-case digits with leading zeros, as sysfs writes the ids, because udev compares them
// as text: 0x2a must be "002a".
std::string Hex4(std::uint16_t Value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", Value);
  return text;
}

// Runs Line (udevadm and its arguments) with its output on stderr, so that it never mixes into
// the JSON on stdout; its exit code, or -1 with Why when it did not start or end.
int RunTool(const std::vector<std::string>& Line, std::string& Why) {
  std::vector<char*> arguments;
  arguments.reserve(Line.size() + 1);
  // The pointers borrow from Line, which outlives the spawn; the cast only meets the signature,
  // and the null pointer after them ends the list.
  for (const std::string& part : Line) arguments.push_back(const_cast<char*>(part.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  // Searches PATH and uses no shell, so the arguments need no quoting. The error comes back as the
  // result, not in errno.
  const int error = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Why = "it did not start: " + ErrorText(error);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + kToolBound;
  int status = 0;
  for (;;) {
    // Polled without blocking, because a blocking wait could not keep to the deadline. The end is
    // looked for before the deadline, so a tool that ended just in time still counts.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      Why = "its end was lost: " + ErrorText(errno);
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // After the kill a blocking wait collects the child, so that no zombie stays behind.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      Why = "it did not end within " + std::to_string(kToolBound.count()) + " s";
      return -1;
    }
    std::this_thread::sleep_for(kToolPoll);
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0)
      Why = "it ended with exit code " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status);
  }
  Why = "it ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

std::string Joined(const std::vector<std::string>& Line) {
  std::string text;
  for (const std::string& part : Line) text += (text.empty() ? "" : " ") + part;
  return text;
}

// Writes the rule, then makes udev read it and apply it to the controller's device now.
std::optional<TFailure> Install(const TUdevRule& Rule, const TPortInfo& Info,
                                const std::string& Path) {
  const TFileResult written = ReplaceFileWhole(Path, Rule.Text);
  if (!written.Ok) {
    return TFailure{kExitOutput, "the rule could not be written to " + Path + ": " + written.Why};
  }
  const std::string udevadm = Environment("QEV_UDEVADM", "udevadm");
  const std::string device = Environment("QEV_SYS_ROOT", "/sys") + "/class/tty/" + Info.Name;
  // The order matters: the file is written first, the reload makes udev read it, and only then
  // does the trigger replay the "add" event for this one device. A trigger before the reload would
  // apply the old rules.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{udevadm, "control", "--reload"},
        std::vector<std::string>{udevadm, "trigger", "--action=add", device}}) {
    std::string why;
    if (RunTool(line, why) != 0) {
      // The first tool that fails ends the loop. The rule file stays in place, which is why the
      // text says where it is and when it will take effect.
      return TFailure{kExitOutput, "the rule is in " + Path + ", but '" + Joined(line) +
                                       "' failed (" + why +
                                       "): udev applies it when the controller is plugged in "
                                       "again or at the next boot"};
    }
  }
  return std::nullopt;
}

}  // namespace

// MakeUdevRule puts the group between quotes as it stands, so a name has to pass here first. '+'
// is refused although Plain takes it for USB strings.
bool UdevGroupNameValid(const std::string& Group) {
  if (Group.empty() || Group.size() > kMostGroupName || Group[0] == '-') return false;
  for (const char c : Group) {
    if (!Plain(c, false) || c == '+') return false;
  }
  return true;
}

std::optional<TUdevRule> MakeUdevRule(const TPortInfo& Info, TUdevAccess Access,
                                      const std::string& Group) {
  if (!Info.HasUsbIds) return std::nullopt;
  const bool bySerial = !Info.SerialNumber.empty();
  if (!bySerial && Info.UsbPath.empty()) return std::nullopt;
  TUdevRule rule;
  const std::string ids = Hex4(Info.VendorId) + ":" + Hex4(Info.ProductId);
  // The serial A1B2C3 gives the link /dev/qev/A1B2C3 and the file 70-qev-A1B2C3.rules. Rule files
  // are read in name order, so 70 sets the uaccess tag before systemd's 73-seat-late.rules acts on
  // it.
  const std::string name = LinkName(bySerial ? Info.SerialNumber : Info.UsbPath);
  rule.Link = "/dev/qev/" + name;
  rule.FileName = "70-qev-" + name + ".rules";
  std::string key = "SUBSYSTEM==\"tty\", ";
  if (bySerial) {
    // udev wants all ATTRS matches of a rule to hold on one parent device, so the ids of a hub
    // cannot combine with the serial number of the controller.
    key += "ATTRS{idVendor}==\"" + Hex4(Info.VendorId) + "\", ATTRS{idProduct}==\"" +
           Hex4(Info.ProductId) + "\", ATTRS{serial}==\"" + MatchValue(Info.SerialNumber) + "\"";
  } else {
    // Matched on the same USB device as its ids: the socket the controller is plugged into.
    key += "KERNELS==\"" + MatchValue(Info.UsbPath) + "\", ATTRS{idVendor}==\"" +
           Hex4(Info.VendorId) + "\", ATTRS{idProduct}==\"" + Hex4(Info.ProductId) + "\"";
    rule.Warning = "the controller's USB device gives no serial number: the link " + rule.Link +
                   " names the USB socket " + Info.UsbPath +
                   " it is plugged into, so two such controllers that change sockets swap "
                   "their links";
  }
  const std::string access = Access == TUdevAccess::Seat ? std::string("TAG+=\"uaccess\"")
                                                         : "GROUP=\"" + Group + "\", MODE=\"0660\"";
  // The comment lines use MatchValue too: a raw line break in a serial number would end the
  // comment and make the rest a rule line.
  rule.Text =
      "# The QEV CEC RTC controller " + ids +
      (bySerial ? " with the serial number " + MatchValue(Info.SerialNumber)
                : " in the USB socket " + MatchValue(Info.UsbPath)) +
      ", as qevctl udev-rule made it:\n"
      "# its stable link " +
      rule.Link + ", no probing by the modem manager, and access for " +
      (Access == TUdevAccess::Seat ? std::string("the user at the seat") : "the group " + Group) +
      ".\n" + key + ", SYMLINK+=\"qev/" + name + "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\", " + access +
      "\n";
  return rule;
}

std::string UdevRulesFolder() { return Environment("QEV_UDEV_RULES_DIR", "/etc/udev/rules.d"); }

std::string UdevInstallProblem() {
  const std::string folder = UdevRulesFolder();
  if (access(folder.c_str(), W_OK) == 0) return {};
  // Saved at once, since building the message may change errno.
  const int error = errno;
  if (error == EACCES || error == EPERM || error == EROFS) {
    return "--install writes the rule into " + folder +
           ", which only root may change: run it as root (sudo qevctl udev-rule --install)";
  }
  return "--install cannot write into " + folder + ": " + ErrorText(error);
}

TOutcome UdevRuleCommand(const std::string& Port, const TUdevRuleRequest& Request,
                         const std::string& NotAsked) {
  const TKnownPorts known;
  const TPortInfo info = known.Describe(Port);
  const std::string shown = ShownPortName(Port);
  const std::optional<TUdevRule> rule = MakeUdevRule(info, Request.Access, Request.Group);
  if (!rule) {
    return TFailure{kExitPort, "port " + shown +
                                   " is no USB device with an identity (vendor, product and "
                                   "serial number or socket) that a udev rule could be keyed on"};
  }
  const std::string path = UdevRulesFolder() + "/" + rule->FileName;
  if (Request.Install) {
    // A failed install ends the command here, so the rule is then not printed.
    if (auto failure = Install(*rule, info, path)) return *failure;
  }
  TReport report;
  report.Json = {
      {"port", shown}, {"rule", rule->Text},           {"link", rule->Link},
      {"file", path},  {"installed", Request.Install}, {"controller_answered", NotAsked.empty()}};
  if (!rule->Warning.empty()) report.Json["warning"] = rule->Warning;
  // Splits the text into its three lines. MakeUdevRule ends the text with a line break, and the
  // loop relies on it: without one, end would be npos and from would wrap to 0.
  std::size_t from = 0;
  while (from < rule->Text.size()) {
    const std::size_t end = rule->Text.find('\n', from);
    report.Lines.push_back(rule->Text.substr(from, end - from));
    from = end + 1;
  }
  if (Request.Install) {
    // Begins with '#', so the printed lines as a whole can still be saved as a rule file.
    report.Lines.push_back("# installed as " + path + "; udev reloaded and " + info.Name +
                           " triggered");
  }
  std::string problem = rule->Warning;
  if (!NotAsked.empty()) {
    problem += (problem.empty() ? "" : "; ") + NotAsked +
               ": the controller was not asked, the rule is made from the USB identity of the "
               "device on " +
               shown;
  }
  report.Warning = problem;
  return report;
}

}  // namespace qev::cli
