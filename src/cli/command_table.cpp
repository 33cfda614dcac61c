/*
 * Turns the words of a qevctl command line into one run of one command. The static table kCommands
 * holds the commands as entries of function pointers and flags: which options to add, how to judge
 * the arguments, what to run and whether a device is needed. TCommandLine builds a CLI11 parser
 * from such a table, parsing writes into its single TArguments, and Chosen finds the entry that
 * was parsed. RunChosen then takes that entry through plan, connection and run, in this order, so
 * that bad arguments end the run before a port is opened. Option values stay text in TArguments:
 * the validators check them during the parse, and the later conversions to numbers count on that
 * check.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cli/health.h"
#include "cli/platform.h"
#ifndef _WIN32
#include "cli/udev_rule.h"
#include "link/port_name.h"
#endif

namespace qev::cli {

namespace {

// Both limits are themselves allowed values. The help texts and the message of TimeoutProblem
// spell the numbers out, so a change here has to be made there too.
constexpr double kLeastTimeoutSeconds = 0.1;
constexpr double kMostTimeoutSeconds = 3600;

// What the program's own help lists with its options, which a command's help does not show: the
// options of every command, in the spelling of the options' list.
constexpr const char* kCommonOptions =
    "Options of every command, before or after it:\n"
    "  -p,--port PORT       a bare name (ttyACM0, COM3) or a path (/dev/serial/by-id/..., "
    "./link);\n"
    "                       default: the environment's QEV_PORT, else the ports are searched\n"
    "                       (sync-time --if-drift, which timers run, tries only the ports known\n"
    "                       to lead to a controller, and ends with exit code 2 when none is)\n"
    "  --json               one JSON document on stdout, {\"error\": ...} for a failure\n"
    "  -q,--quiet           nothing on stdout and no search progress: the exit code tells\n"
    "  --timeout SECONDS    how long connecting and each request may take, 0.1 to 3600\n"
    "                       (default 60)\n"
    "  -v,--verbose         each request, and what the device's replies left, on stderr\n"
    "\n";

// Ends without a line break, because the texts put after it (kExamples, kHealthHelp and the like)
// begin with two of their own.
constexpr const char* kExitCodes =
    "Exit codes: 0 done; 1 the device did not answer or did not take a write, or no controller\n"
    "was found; 2 bad usage or a bad profile (nothing is sent); 3 the port does not exist or\n"
    "cannot be opened; 74 standard output or the output file could not be written;\n"
    "130 interrupted.";

// Built at run time during static initialization, unlike the literals around it, so a TCommandLine
// must not be constructed by the initializer of a global in another source file: this string might
// still be unconstructed then.
const std::string kCommonHelp = std::string(kCommonOptions) + kExitCodes;

constexpr const char* kExamples =
    "\n\nExamples:\n"
    "  qevctl ports\n"
    "  qevctl --port ttyACM0 status\n"
    "  QEV_PORT=ttyACM0 qevctl sync-time --if-drift 2\n"
    "  qevctl set-day mon 7:00 23:00\n"
    "  qevctl set-week 8:00 -\n"
    "  qevctl set-cec 4 2\n"
    "  qevctl --json export > profile.json\n"
    "  qevctl apply profile.json --dry-run\n"
    "  qevctl help set-day";

constexpr const char* kHealthHelp =
    "\n\nThe week is what the controller follows in its autonomous work mode: the last switching\n"
    "time before the controller's clock says whether the television should be on or off. In\n"
    "command mode, or with no switching time in the week, nothing is expected of it.\n"
    "\n"
    "Exit codes of health: 0 healthy (as scheduled, a deliberate off time, inside the grace\n"
    "time, or nothing expected); 1 the controller did not answer; 3 the port does not exist or\n"
    "cannot be opened; 4 the television is not in its scheduled state after the grace time, or\n"
    "did not answer the controller; 74 the metrics file could not be written.";

constexpr const char* kTvHelp =
    "\n\nExit codes of tv status: 0 on; 5 off; 6 switching on or off; 4 the television did not\n"
    "answer the controller; 1 the device did not answer. Of tv on|off --verify: 0 only when the\n"
    "television reports the state asked; 4 when it did not within the tries; 1 when the device\n"
    "did not acknowledge or answer.";

// Upper bounds for CountProblem, which reads at most five digits; a bound above 99999 could not be
// reached there.
constexpr int kMostSettleSeconds = 3600;
constexpr int kMostTries = 100;

// The most --if-drift takes: a clock a day off is synced whatever the threshold.
constexpr int kMostDriftSeconds = 86400;

// --timeout: a finite number of seconds within the range; CLI11's own check would let nan and
// numbers beyond any clock's range through.
std::string TimeoutProblem(const std::string& Text) {
  // A validator of CLI11 answers with the message of the problem, or with an empty string when the
  // value passes. The message is made first because two returns use it.
  std::string problem = "'" + Text + "' is not a number of seconds from 0.1 to 3600";
  if (Text.empty()) return problem;
  char* end = nullptr;
  const double seconds = std::strtod(Text.c_str(), &end);
  // strtod stops at the first character it cannot use, so comparing the end pointer refuses "5s".
  // It reads "nan" to the end, and nan would slip through both range comparisons, which are false
  // for it; isfinite is what stops it. Exponents pass: "1e2" is 100 seconds.
  if (end != Text.c_str() + Text.size() || !std::isfinite(seconds) ||
      seconds < kLeastTimeoutSeconds || seconds > kMostTimeoutSeconds) {
    return problem;
  }
  return {};
}

// --if-drift: a whole number of seconds within the range.
std::string DriftProblem(const std::string& Text) {
  // The order of the tests matters: std::stoi throws on text without digits and on numbers too big
  // for an int, and it is reached only with one to five digits. "86400" passes, "86401" fails on
  // its value, and "000060" fails on its length. Signs and spaces are not digits and are refused.
  if (!Text.empty() && Text.size() <= 5 &&
      Text.find_first_not_of("0123456789") == std::string::npos &&
      std::stoi(Text) <= kMostDriftSeconds) {
    return {};
  }
  return "'" + Text + "' is not a whole number of seconds from 0 to " +
         std::to_string(kMostDriftSeconds);
}

// --grace: a whole number of seconds, up to a day.
std::string GraceProblem(const std::string& Text) {
  // The same guard before std::stoi as in DriftProblem; RunHealth later converts the text without
  // checking it again.
  if (!Text.empty() && Text.size() <= 5 &&
      Text.find_first_not_of("0123456789") == std::string::npos && std::stoi(Text) <= 86400) {
    return {};
  }
  return "'" + Text + "' is not a whole number of seconds from 0 to 86400";
}

// Expects text that TimeoutProblem let through, or the default "60", which becomes 60000 ms.
// Rounding rather than cutting off keeps a product that falls just below a whole millisecond from
// losing one; "0.1" gives 100 ms.
std::chrono::milliseconds TimeoutOf(const std::string& Text) {
  return std::chrono::milliseconds(std::llround(std::strtod(Text.c_str(), nullptr) * 1000));
}

// Reads both times before judging either. The loop looks at the switch-on time first, so when both
// are unreadable the message names that one.
std::variant<TDayTimes, TFailure> Times(const std::string& On, const std::string& Off) {
  const auto on = ReadTimeArgument(On);
  const auto off = ReadTimeArgument(Off);
  for (const auto& [text, time] : {std::pair{On, on}, std::pair{Off, off}}) {
    if (!time) {
      return TFailure{kExitUsage, "'" + text + "' is not a time (H:MM or H:MM:SS, or - for none)"};
    }
  }
  // Both results hold a value here, since the loop has returned for one that does not.
  return TDayTimes{*on, *off};
}

// The logical address in decimal, 1 to 15, as status and profiles print it, or as the single
// hex digit the window shows (A to F).
std::variant<int, TFailure> LogicalAddress(const std::string& Text) {
  // Stays -1 for text that neither branch below accepts, so the range check refuses it together
  // with numbers out of range.
  int value = -1;
  // The length decides the base. One character is read as hex, which for 1 to 9 equals decimal, so
  // "A" and "a" give 10; two characters must be decimal digits, so "10" is ten, not sixteen, and
  // "1F" is refused. The cast is needed because isxdigit is undefined for a negative char.
  if (Text.size() == 1 && std::isxdigit(static_cast<unsigned char>(Text[0]))) {
    value = static_cast<int>(std::strtol(Text.c_str(), nullptr, 16));
  } else if (!Text.empty() && Text.size() <= 2 &&
             Text.find_first_not_of("0123456789") == std::string::npos) {
    value = std::stoi(Text);
  }
  if (value < 1 || value > kMaxLogicalAddress) {
    return TFailure{kExitUsage, "'" + Text +
                                    "' is not a CEC logical address (1 to 15, or the hex digit A "
                                    "to F that the window shows)"};
  }
  return value;
}

std::variant<int, TFailure> HdmiInput(const std::string& Text) {
  // Compares characters, which works only while kMaxHdmiInput is a single digit. "3" gives 3; "0",
  // "9" and "03" are refused.
  if (Text.size() == 1 && Text[0] >= '1' && Text[0] <= '0' + kMaxHdmiInput) return Text[0] - '0';
  return TFailure{kExitUsage, "'" + Text + "' is not an HDMI input (1 to 8)"};
}

// Loads the profile while planning, so that a bad one is reported before a port is opened. All
// days and the CEC part are marked for writing, as the profile supplies the whole of Wanted, and
// the dry-run choice travels inside the plan to RunWrite.
std::variant<TPlan, TFailure> PlanApply(const TArguments& A) {
  auto profile = LoadProfile(A.File);
  if (auto* failure = std::get_if<TFailure>(&profile)) return *failure;
  TWrite write;
  write.Wanted = std::get<TSettings>(profile);
  std::fill(std::begin(write.Days), std::end(write.Days), true);
  write.Cec = true;
  write.DryRun = A.DryRun;
  return TPlan{write};
}

// Marks only the CEC part; the day flags keep their defaults, as Wanted holds no times from the
// user here. When address and input are both wrong, the address is the one reported.
std::variant<TPlan, TFailure> PlanSetCec(const TArguments& A) {
  auto address = LogicalAddress(A.Address);
  if (auto* failure = std::get_if<TFailure>(&address)) return *failure;
  auto input = HdmiInput(A.Input);
  if (auto* failure = std::get_if<TFailure>(&input)) return *failure;
  TWrite write;
  write.Wanted.LogicalAddress = std::get<int>(address);
  write.Wanted.HdmiInput = std::get<int>(input);
  write.Cec = true;
  return TPlan{write};
}

// Gives the seven days the same times. PlanApply marks all days as well, but only this plan sets
// AsWeek, which tells WriteCommand that the days came as one week.
std::variant<TPlan, TFailure> PlanSetWeek(const TArguments& A) {
  auto times = Times(A.On, A.Off);
  if (auto* failure = std::get_if<TFailure>(&times)) return *failure;
  TWrite write;
  write.Wanted.Days.fill(std::get<TDayTimes>(times));
  std::fill(std::begin(write.Days), std::end(write.Days), true);
  write.AsWeek = true;
  return TPlan{write};
}

// Fills and marks a single day: the same index picks the times in Wanted and the flag in Days, and
// the two must agree. The times are checked before the day, so a wrong time is reported first.
std::variant<TPlan, TFailure> PlanSetDay(const TArguments& A) {
  auto times = Times(A.On, A.Off);
  if (auto* failure = std::get_if<TFailure>(&times)) return *failure;
  const std::optional<int> day = DayNumber(A.Day);
  if (!day) return TFailure{kExitUsage, "'" + A.Day + "' is not a day (mon ... sun, пн ... вс)"};
  TWrite write;
  write.Wanted.Days[static_cast<std::size_t>(*day)] = std::get<TDayTimes>(times);
  write.Days[*day] = true;
  return TPlan{write};
}

// Dereferences both the session and the plan's write without a test. An entry may use it only when
// it needs the device, does not run after a failed connection, and has a Plan that fills Write, as
// those of set-day, set-week, set-cec and apply do.
TOutcome RunWrite(const TCommandRun& Run) { return WriteCommand(*Run.Session, *Run.Plan.Write); }

// Without a topic the text is the program's own help, made by calling the formatter on the top
// app. With one it is the help of that subcommand, and the program's name is handed over to stand
// before the command's name in the usage line.
TOutcome RunHelp(const TCommandRun& Run) {
  const std::string& topic = Run.Arguments.HelpTopic;
  const CLI::App& app = Run.Line.App();
  TReport report;
  if (topic.empty()) {
    report.Text = app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return report;
  }
  const CLI::App* command = Run.Line.Command(topic);
  if (command == nullptr) {
    return TFailure{kExitUsage, "'" + topic + "' is not a command (" + Run.Line.Names() + ")"};
  }
  // CLI::App::help would hand over to the command chosen, which is help itself.
  report.Text = command->help(app.get_name());
  return report;
}

void AddHealthOptions(CLI::App& Command, TArguments& A) {
  Command
      .add_option("--grace", A.Grace,
                  "seconds after each switching time in which the television may still be "
                  "switching (default 600)")
      ->check(CLI::Validator([](std::string& Text) { return GraceProblem(Text); }, "SECONDS"));
  // An empty file name is refused because an empty Prometheus in TArguments means that the option
  // was not given.
  Command
      .add_option("--prometheus", A.Prometheus,
                  "also write the reading as metrics to FILE (replaced whole, mode 0644), or "
                  "- for stdout instead of the reading")
      ->check(CLI::Validator(
          [](std::string& Text) {
            return Text.empty() ? std::string("the file name is empty") : "";
          },
          "FILE"));
  Command.add_option("--name", A.Name, "the display's name in the reading (default: the port)");
  // Replaces the footer that TCommandLine set for this command, so the common help has to be
  // repeated in front of the command's own text.
  Command.footer(kCommonHelp + kHealthHelp);
}

// Checks a rule between two options, which a validator of one option cannot see. The returned plan
// has no Write, since the command sends no settings.
std::variant<TPlan, TFailure> PlanHealth(const TArguments& A) {
  if (A.Json && A.Prometheus == "-") {
    return TFailure{kExitUsage,
                    "--json and --prometheus - exclude each other: the metrics are the output"};
  }
  return TPlan{};
}

// Hands on the session together with the connection's failure, because this command also runs when
// connecting failed and the session is then not connected. Grace is either its default "600" or
// text that GraceProblem accepted, so std::stoi gets digits.
TOutcome RunHealth(const TCommandRun& Run) {
  const TArguments& a = Run.Arguments;
  THealthOptions options;
  options.Port = a.Port;
  options.Name = a.Name;
  options.Grace = std::chrono::seconds(std::stoi(a.Grace));
  options.Prometheus = a.Prometheus;
  return HealthCommand(Run.Session, Run.ConnectFailure, options);
}

void AddPortsOptions(CLI::App& Command, TArguments& A) {
  Command.add_flag("--probe", A.Probe,
                   "connect to each port and tell which answer as a controller, with its name");
  // Bound to a vector, so several ports may be given; PlanPorts refuses them when --probe is
  // missing.
  Command.add_option("PORT", A.ProbePorts, "with --probe: these ports instead of the search's");
}

std::variant<TPlan, TFailure> PlanPorts(const TArguments& A) {
  if (!A.Probe && !A.ProbePorts.empty())
    return TFailure{kExitUsage, "ports take no PORT without --probe"};
  return TPlan{};
}

// The session is null in this run, as the entry sets NeedsDevice to false. Timeout and verbosity
// are therefore put into connection options here for the probing, where other commands get them
// through RunChosen.
TOutcome RunPorts(const TCommandRun& Run) {
  const TArguments& a = Run.Arguments;
  if (!a.Probe) return PortsCommand();
  TConnectionOptions options;
  options.Timeout = TimeoutOf(a.Timeout);
  options.Verbose = a.Verbose;
  return ProbePortsCommand(a.ProbePorts, options);
}

// An empty IfDrift stands for "not given", both where sync-time runs and where it decides whether
// it is unattended. DriftProblem refuses empty text, so the option cannot be given and still look
// absent.
void AddIfDrift(CLI::App& Command, TArguments& A) {
  Command
      .add_option("--if-drift", A.IfDrift,
                  "only when the device clock is at least SECONDS from the PC clock")
      ->check(CLI::Validator([](std::string& Text) { return DriftProblem(Text); }, "SECONDS"));
}

// Positional arguments are filled in the order they are added, so the order of these calls is the
// order on the command line. The texts are stored as typed and judged later by PlanSetDay.
void AddDayArguments(CLI::App& Command, TArguments& A) {
  Command.add_option("DAY", A.Day, "mon ... sun, or пн ... вс")->required();
  Command.add_option("ON", A.On, "switch-on time (7:15, 22:30:00) or - for none")->required();
  Command.add_option("OFF", A.Off, "switch-off time or - for none")->required();
}

void AddWeekArguments(CLI::App& Command, TArguments& A) {
  Command.add_option("ON", A.On, "switch-on time or - for none")->required();
  Command.add_option("OFF", A.Off, "switch-off time or - for none")->required();
}

void AddCecArguments(CLI::App& Command, TArguments& A) {
  Command.add_option("ADDRESS", A.Address, "logical address, 1 to 15 (or A to F)")->required();
  Command.add_option("INPUT", A.Input, "HDMI input, 1 to 8")->required();
}

// A whole number from 1 to Most.
std::string CountProblem(const std::string& Text, int Most, const char* What) {
  // Most must be no more than 99999, because longer text is refused before its value is looked at.
  // With Most at 100, "100" passes while "0" and "101" do not.
  if (!Text.empty() && Text.size() <= 5 &&
      Text.find_first_not_of("0123456789") == std::string::npos && std::stoi(Text) >= 1 &&
      std::stoi(Text) <= Most) {
    return {};
  }
  return "'" + Text + "' is not a whole number of " + What + " from 1 to " + std::to_string(Most);
}

void AddTvArguments(CLI::App& Command, TArguments& A) {
  // IsMember lets only these three words through, so PlanTv and RunTv need no case for an unknown
  // action.
  Command.add_option("ACTION", A.TvAction, "on, off or status")
      ->required()
      ->check(CLI::IsMember({"on", "off", "status"}));
  Command.add_flag("--verify", A.Verify,
                   "after on or off, ask the state until the television reports it");
  Command
      .add_option("--settle", A.Settle,
                  "with --verify: how long each try waits for the state (default 20)")
      ->check(CLI::Validator(
          [](std::string& Text) { return CountProblem(Text, kMostSettleSeconds, "seconds"); },
          "SECONDS"));
  Command
      .add_option("--tries", A.Tries, "with --verify: how often the command is sent (default 3)")
      ->check(CLI::Validator(
          [](std::string& Text) { return CountProblem(Text, kMostTries, "tries"); }, "N"));
  Command.footer(kCommonHelp + kTvHelp);
}

// Holds the rules between the options of tv. Settle and Tries are kept as text without a default,
// so that this check can tell an option left out from one given with the default's value.
std::variant<TPlan, TFailure> PlanTv(const TArguments& A) {
  if (A.Verify && A.TvAction == "status") {
    return TFailure{kExitUsage, "--verify goes with tv on or tv off"};
  }
  if (!A.Verify && (!A.Settle.empty() || !A.Tries.empty())) {
    return TFailure{kExitUsage, "--settle and --tries go with --verify"};
  }
  return TPlan{};
}

TOutcome RunTv(const TCommandRun& Run) {
  const TArguments& a = Run.Arguments;
  TTvRequest request;
  request.Action = a.TvAction;
  request.Verify = a.Verify;
  // Without the option the request keeps the default of its own type, so no default is repeated
  // here. CountProblem has already limited the text to a number that fits an int.
  if (!a.Settle.empty()) request.Settle = std::chrono::seconds(std::stoi(a.Settle));
  if (!a.Tries.empty()) request.Tries = std::stoi(a.Tries);
  return TvCommand(*Run.Session, request);
}

#ifndef _WIN32
constexpr const char* kUdevRuleHelp =
    "\n\nThe rule is keyed on the controller's USB vendor, product and serial number (on the USB\n"
    "socket it is plugged into when it has no serial number, which a warning on stderr says),\n"
    "and makes the stable link /dev/qev/SERIAL that unattended runs look for, tells the modem\n"
    "manager not to probe the device, and gives it to the group (--group, default dialout) or\n"
    "to the user at the seat (--uaccess). Without --install it is printed; with --install (as\n"
    "root) it is written to /etc/udev/rules.d and udev reloaded for the device.\n"
    "\n"
    "Exit codes of udev-rule: 0 done; 2 bad usage, or --install by a user who may not write the\n"
    "rules folder; 3 the port is no USB device; 74 the rule could not be written or udev not\n"
    "reloaded.";

void AddUdevRuleOptions(CLI::App& Command, TArguments& A) {
  CLI::Option* group = Command.add_option(
      "--group", A.UdevGroup, "the group that may open the controller (default dialout)");
  group->type_name("GROUP");
  // The exclusion makes the parse fail when --uaccess and --group are both given, so RunUdevRule
  // can decide by the seat flag alone.
  Command.add_flag("--uaccess", A.UdevSeat, "the user at the seat may open it, instead of a group")
      ->excludes(group);
  Command.add_flag("--install", A.UdevInstall,
                   "write the rule to /etc/udev/rules.d and reload udev (root only)");
  Command.footer(kCommonHelp + kUdevRuleHelp);
}

// Both checks run before connecting, so a bad group name or a user who may not install is told so
// with the usage exit code, without the controller being touched. UdevInstallProblem answers with
// an empty string when nothing stands in the way.
std::variant<TPlan, TFailure> PlanUdevRule(const TArguments& A) {
  if (!A.UdevGroup.empty() && !UdevGroupNameValid(A.UdevGroup)) {
    return TFailure{kExitUsage, "'" + A.UdevGroup + "' is not a group name"};
  }
  if (A.UdevInstall) {
    if (std::string problem = UdevInstallProblem(); !problem.empty()) {
      return TFailure{kExitUsage, problem};
    }
  }
  return TPlan{};
}

TOutcome RunUdevRule(const TCommandRun& Run) {
  const TArguments& a = Run.Arguments;
  TUdevRuleRequest request;
  request.Access = a.UdevSeat ? TUdevAccess::Seat : TUdevAccess::Group;
  if (!a.UdevGroup.empty()) request.Group = a.UdevGroup;
  request.Install = a.UdevInstall;
  // With a connection, the rule is made for the port the session really uses, which may have been
  // found by the search. The empty last argument means there is no remark to make about the port.
  if (!Run.ConnectFailure) {
    return UdevRuleCommand(Run.Session->Control().GetPortName(), request, "");
  }
  // The modem manager may hold the port that the rule is to free: the rule is made from the
  // USB identity of the port the user named, without the controller's answer.
  if (Run.ConnectFailure->Reason != "busy" || a.Port.empty()) return *Run.ConnectFailure;
  // Reached only when the named port is busy; other failures, and a busy port the user did not
  // name, were returned above. The name is resolved first because it may be a bare one such as
  // ttyACM0, and the last argument says why the controller was not asked.
  return UdevRuleCommand(ResolvePortName(a.Port, SystemPortList).Path, request,
                         "port " + a.Port + " is held by another program");
}
#endif

void AddApplyArguments(CLI::App& Command, TArguments& A) {
  Command.add_option("FILE", A.File, "the profile, or - for standard input")->required();
  Command.add_flag("--dry-run", A.DryRun, "show what would change, write nothing");
}

// Fields left out of an entry take the defaults of TCommand: status has no Plan, needs the device
// and counts as attended. Designated initializers must keep the order in which TCommand declares
// its fields. TCommandLine stores pointers to these entries, which static storage keeps valid for
// the whole run.
const TCommand kCommands[] = {
    {.Name = "ports",
     .Help = "the serial ports, in the order the search tries them; with --probe, which answer",
     .AddOptions = AddPortsOptions,
     .Plan = PlanPorts,
     .Run = RunPorts,
     .NeedsDevice = false},
    {.Name = "status",
     .Help = "name, clock, player, work mode, CEC parameters, schedule",
     .Run = [](const TCommandRun& Run) { return StatusCommand(*Run.Session); }},
    {.Name = "sync-time",
     .Help = "set the device clock from the PC clock",
     .AddOptions = AddIfDrift,
     .Run =
         [](const TCommandRun& Run) {
           // An empty text means no threshold and becomes nullopt, while "0" is a threshold of
           // zero seconds; the two must not be merged.
           const std::string& drift = Run.Arguments.IfDrift;
           return SyncTimeCommand(
               *Run.Session, drift.empty() ? std::nullopt : std::optional<int>(std::stoi(drift)));
         },
     // What the clock timer runs: it must not probe the other serial devices of the machine.
     .Unattended = [](const TArguments& A) { return !A.IfDrift.empty(); }},
    {.Name = "set-day",
     .Help = "set one day's switch-on and switch-off times",
     .AddOptions = AddDayArguments,
     .Plan = PlanSetDay,
     .Run = RunWrite},
    {.Name = "set-week",
     .Help = "set the same times for all seven days",
     .AddOptions = AddWeekArguments,
     .Plan = PlanSetWeek,
     .Run = RunWrite},
    {.Name = "set-cec",
     .Help = "set the CEC logical address and HDMI input",
     .AddOptions = AddCecArguments,
     .Plan = PlanSetCec,
     .Run = RunWrite},
    {.Name = "tv",
     .Help = "switch the television on or off, or ask its status",
     .AddOptions = AddTvArguments,
     .Plan = PlanTv,
     .Run = RunTv},
    {.Name = "export",
     .Help = "print or save the settings as a profile",
     .AddOptions =
         [](CLI::App& Command, TArguments& A) {
           Command.add_option("FILE", A.File, "file to write (default: stdout)");
         },
     .Run = [](const TCommandRun& Run) { return ExportCommand(*Run.Session, Run.Arguments.File); }},
    {.Name = "apply",
     .Help = "make the device hold a profile",
     .AddOptions = AddApplyArguments,
     .Plan = PlanApply,
     .Run = RunWrite},
    {.Name = "health",
     .Help = "is the television as the controller's week says? one reading, for monitoring",
     .AddOptions = AddHealthOptions,
     .Plan = PlanHealth,
     .Run = RunHealth,
     .RunsWhenConnectFails = true,
     .Unattended = [](const TArguments&) { return true; }},
#ifndef _WIN32
    {.Name = "udev-rule",
     .Help = "the udev rule for this controller: a stable name, no modem probing, access",
     .AddOptions = AddUdevRuleOptions,
     .Plan = PlanUdevRule,
     .Run = RunUdevRule,
     .RunsWhenConnectFails = true},
#endif
    {.Name = "help",
     .Help = "the help of qevctl, or of one command",
     .AddOptions =
         [](CLI::App& Command, TArguments& A) {
           Command.add_option("COMMAND", A.HelpTopic, "the command to explain");
         },
     .Run = RunHelp,
     .NeedsDevice = false},
};

}  // namespace

std::span<const TCommand> Commands() { return kCommands; }

// CLI11 keeps references to the fields of FArguments and writes to them while parsing, which is
// why the class cannot be copied: a copy's options would still write into the first object.
TCommandLine::TCommandLine(std::span<const TCommand> Table)
    : FApp("qevctl: reads and sets a QEV CEC RTC controller from the command line") {
  // Exactly one command must be given. This also lets commands share a field, such as File for
  // export and apply or On and Off for set-day and set-week, as only the parsed one writes it.
  FApp.require_subcommand(1);
  // Lets a subcommand pass options it does not know up to the program, so --port works before and
  // after the command's name. Subcommands copy this setting when they are created, so it has to
  // come before the loop that adds them.
  FApp.fallthrough();
  // -V, as qev-config has it: -v is --verbose here.
  FApp.set_version_flag("-V,--version", std::string("qevctl ") + QEV_VERSION,
                        "show the version and exit");
  FApp.add_option("-p,--port", FArguments.Port,
                  "a bare name (ttyACM0, COM3) or a path (/dev/qev/..., ./link); default: "
                  "QEV_PORT, else a search (sync-time --if-drift: the known ports only)")
      ->type_name("PORT");
  FApp.add_flag("--json", FArguments.Json,
                "one JSON document on stdout, {\"error\": ...} for a failure");
  FApp.add_flag("-q,--quiet", FArguments.Quiet,
                "nothing on stdout and no search progress: the exit code tells");
  FApp.add_option("--timeout", FArguments.Timeout,
                  "how long connecting and each request may take, 0.1 to 3600 (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Validator([](std::string& Text) { return TimeoutProblem(Text); }, ""));
  FApp.add_flag("-v,--verbose", FArguments.Verbose,
                "each request, and what the device's replies left, on stderr");
  FApp.footer(std::string(kExitCodes) + kExamples);
  for (const TCommand& entry : Table) {
    CLI::App* command = FApp.add_subcommand(entry.Name, entry.Help);
    // Set before AddOptions is called, so that a command with more to say, such as health or tv,
    // can replace it; the other way round its own text would be lost.
    command->footer(kCommonHelp);
    if (entry.AddOptions != nullptr) entry.AddOptions(*command, FArguments);
    // Keeps the address of the table's entry, not a copy, so the table must outlive this object.
    // The subcommand belongs to FApp.
    FCommands.emplace_back(command, &entry);
  }
}

// get_subcommands lists only the commands that were parsed, and the constructor asks for exactly
// one, so the first is the choice. It is matched by its address, not by name.
const TCommand* TCommandLine::Chosen() const {
  const std::vector<CLI::App*> parsed = FApp.get_subcommands();
  if (parsed.empty()) return nullptr;
  for (const auto& [command, entry] : FCommands) {
    if (command == parsed.front()) return entry;
  }
  return nullptr;
}

const CLI::App* TCommandLine::Command(const std::string& Name) const {
  for (const auto& [command, entry] : FCommands) {
    if (command->get_name() == Name) return command;
  }
  return nullptr;
}

std::string TCommandLine::Names() const {
  std::string names;
  for (const auto& [command, entry] : FCommands) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

// The plan and the arguments are passed to Run by reference, and the plan is a local of this
// function, so a Run must not keep its TCommandRun beyond the call.
TOutcome RunChosen(const TCommandLine& Line, const TCommand& Command,
                   std::unique_ptr<TConnection>& Session) {
  const TArguments& a = Line.Arguments();
  TPlan plan;
  if (Command.Plan != nullptr) {
    auto planned = Command.Plan(a);
    if (auto* failure = std::get_if<TFailure>(&planned)) return *failure;
    plan = std::get<TPlan>(planned);
  }
  // Commands such as help and ports end here: Session stays as the caller gave it, and Run gets a
  // null session.
  if (!Command.NeedsDevice) return Command.Run({Command, a, plan, nullptr, Line, std::nullopt});
  TConnectionOptions options;
  options.Port = a.Port;
  options.Timeout = TimeoutOf(a.Timeout);
  options.Verbose = a.Verbose;
  options.Progress = !a.Quiet && StderrIsTerminal();
  // Asked anew for each run, as it can depend on the arguments: sync-time is unattended with
  // --if-drift 2 and attended without it, while health is unattended whatever it is given.
  options.Unattended = Command.Unattended != nullptr && Command.Unattended(a);
  // Stored with the caller before connecting, so the session outlives this function also when the
  // connection fails.
  Session = std::make_unique<TConnection>(options);
  if (auto failure = Session->Connect()) {
    // An interruption ends the run even for health and udev-rule, which otherwise handle failed
    // connections themselves; it says nothing about the controller that they could report.
    if (!Command.RunsWhenConnectFails || failure->Code == kExitInterrupted) return *failure;
    // The session pointer is not null here although no connection stands, so a Run of this kind
    // must look at ConnectFailure, not at the pointer.
    return Command.Run({Command, a, plan, Session.get(), Line, failure});
  }
  return Command.Run({Command, a, plan, Session.get(), Line, std::nullopt});
}

}  // namespace qev::cli
