// qevctl: the controller from the command line, on the same controller and requests as the
// window, for headless players and for fleets driven by a configuration engine.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/commands.h"
#include "cli/platform.h"
#include "link/com_port.h"
#include "profile/shown_input.h"

namespace {

using namespace qev::cli;

constexpr double kLeastTimeoutSeconds = 0.1;
constexpr double kMostTimeoutSeconds = 3600;

constexpr const char* kCommonHelp =
    "Options of every command, before or after it:\n"
    "  -p, --port PORT    a bare name (ttyACM0, COM3) or a path (/dev/serial/by-id/..., ./link);\n"
    "                     default: the environment's QEV_PORT, else the ports are searched\n"
    "  --json             one JSON document on stdout, {\"error\": ...} for a failure\n"
    "  -q, --quiet        nothing on stdout and no search progress: the exit code tells\n"
    "  --timeout SECONDS  how long connecting and each request may take, 0.1 to 3600\n"
    "                     (default 60)\n"
    "  -v, --verbose      each request, and what the device's replies left, on stderr\n"
    "\n"
    "Exit codes: 0 done; 1 the device did not answer or did not take a write, or no controller\n"
    "was found; 2 bad usage or a bad profile (nothing is sent); 3 the port does not exist or\n"
    "cannot be opened; 74 standard output or the output file could not be written;\n"
    "130 interrupted.";

constexpr const char* kCommandNames =
    "ports, status, sync-time, set-day, set-week, set-cec, tv, export, apply, help";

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

struct TArguments {
  std::string Port;
  bool Json = false;
  bool Quiet = false;
  std::string Timeout = "60";
  bool Verbose = false;
  std::string Day;
  std::string On;
  std::string Off;
  std::string Address;
  std::string Input;
  std::string TvAction;
  std::string File;
  bool DryRun = false;
  std::string IfDrift;
  std::string HelpTopic;
};

// The most --if-drift takes: a clock a day off is synced whatever the threshold.
constexpr int kMostDriftSeconds = 86400;

// Standard output, checked: a full disk or a closed pipe is a failure of its own, never a
// success with the output lost.
std::optional<TFailure> Emit(const std::string& Text) {
  const TFileResult written = WriteStandardOutput(Text);
  if (written.Ok) return std::nullopt;
  return TFailure{kExitOutput, "standard output cannot be written: " + written.Why};
}

std::string JsonText(const TJson& Json) {
  // Bytes that are not UTF-8 (a file name, an argument) become U+FFFD instead of an exception.
  return Json.dump(2, ' ', false, TJson::error_handler_t::replace);
}

// A failure: on stderr, and with Json as {"error": ...} on stdout, beside what Document holds
// (the facts of a report that ended with the failure).
int PrintFailure(const TFailure& Failure, bool Json, TJson Document = TJson::object()) {
  const std::string message = ShownInput(Failure.Message);
  std::optional<TFailure> lost;
  if (Json) {
    Document["error"] = {{"exit_code", Failure.Code}, {"message", message}};
    lost = Emit(JsonText(Document) + '\n');
  }
  std::cerr << "qevctl: " << message << '\n';
  if (lost) std::cerr << "qevctl: " << lost->Message << '\n';
  return Failure.Code;
}

int Print(const TOutcome& Outcome, bool Json, bool Quiet) {
  if (const auto* failure = std::get_if<TFailure>(&Outcome)) return PrintFailure(*failure, Json);
  const TReport& report = std::get<TReport>(Outcome);
  if (report.Failure) {
    if (Json) return PrintFailure(*report.Failure, true, report.Json);
    std::string text;
    for (const std::string& line : report.Lines) text += line + '\n';
    std::optional<TFailure> lost = Quiet ? std::nullopt : Emit(text);
    const int code = PrintFailure(*report.Failure, false);
    if (lost) std::cerr << "qevctl: " << lost->Message << '\n';
    return code;
  }
  if (Quiet) return kExitDone;
  std::string text;
  if (Json) {
    text = JsonText(report.Json) + '\n';
  } else {
    for (const std::string& line : report.Lines) text += line + '\n';
  }
  if (auto lost = Emit(text)) return PrintFailure(*lost, false);
  return kExitDone;
}

// CLI11's own answers (help, version, its usage errors), with standard output checked.
int Answer(CLI::App& App, const CLI::Error& Error) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = App.exit(Error, out, err);
  std::cerr << err.str();
  if (auto lost = Emit(out.str())) return PrintFailure(*lost, false);
  return code;
}

// --timeout: a finite number of seconds within the range; CLI11's own check would let nan and
// numbers beyond any clock's range through.
std::string TimeoutProblem(const std::string& Text) {
  std::string problem = "'" + Text + "' is not a number of seconds from 0.1 to 3600";
  if (Text.empty()) return problem;
  char* end = nullptr;
  const double seconds = std::strtod(Text.c_str(), &end);
  if (end != Text.c_str() + Text.size() || !std::isfinite(seconds) ||
      seconds < kLeastTimeoutSeconds || seconds > kMostTimeoutSeconds) {
    return problem;
  }
  return {};
}

// --if-drift: a whole number of seconds within the range.
std::string DriftProblem(const std::string& Text) {
  if (!Text.empty() && Text.size() <= 5 &&
      Text.find_first_not_of("0123456789") == std::string::npos &&
      std::stoi(Text) <= kMostDriftSeconds) {
    return {};
  }
  return "'" + Text + "' is not a whole number of seconds from 0 to " +
         std::to_string(kMostDriftSeconds);
}

std::chrono::milliseconds TimeoutOf(const std::string& Text) {
  return std::chrono::milliseconds(std::llround(std::strtod(Text.c_str(), nullptr) * 1000));
}

std::variant<TDayTimes, TFailure> Times(const std::string& On, const std::string& Off) {
  const auto on = ReadTimeArgument(On);
  const auto off = ReadTimeArgument(Off);
  for (const auto& [text, time] : {std::pair{On, on}, std::pair{Off, off}}) {
    if (!time) {
      return TFailure{kExitUsage, "'" + text + "' is not a time (H:MM or H:MM:SS, or - for none)"};
    }
  }
  return TDayTimes{*on, *off};
}

// The logical address in decimal, 1 to 15, as status and profiles print it, or as the single
// hex digit the window shows (A to F).
std::variant<int, TFailure> LogicalAddress(const std::string& Text) {
  int value = -1;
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
  if (Text.size() == 1 && Text[0] >= '1' && Text[0] <= '0' + kMaxHdmiInput) return Text[0] - '0';
  return TFailure{kExitUsage, "'" + Text + "' is not an HDMI input (1 to 8)"};
}

// The write a setting command asks for, checked before anything talks to the device.
std::variant<TWrite, TFailure> PlannedWrite(const std::string& Command, const TArguments& A) {
  TWrite write;
  if (Command == "apply") {
    auto profile = LoadProfile(A.File);
    if (auto* failure = std::get_if<TFailure>(&profile)) return *failure;
    write.Wanted = std::get<TSettings>(profile);
    std::fill(std::begin(write.Days), std::end(write.Days), true);
    write.Cec = true;
    write.DryRun = A.DryRun;
    return write;
  }
  if (Command == "set-cec") {
    auto address = LogicalAddress(A.Address);
    if (auto* failure = std::get_if<TFailure>(&address)) return *failure;
    auto input = HdmiInput(A.Input);
    if (auto* failure = std::get_if<TFailure>(&input)) return *failure;
    write.Wanted.LogicalAddress = std::get<int>(address);
    write.Wanted.HdmiInput = std::get<int>(input);
    write.Cec = true;
    return write;
  }
  auto times = Times(A.On, A.Off);
  if (auto* failure = std::get_if<TFailure>(&times)) return *failure;
  if (Command == "set-week") {
    write.Wanted.Days.fill(std::get<TDayTimes>(times));
    std::fill(std::begin(write.Days), std::end(write.Days), true);
    write.AsWeek = true;
    return write;
  }
  const std::optional<int> day = DayNumber(A.Day);
  if (!day) return TFailure{kExitUsage, "'" + A.Day + "' is not a day (mon ... sun, пн ... вс)"};
  write.Wanted.Days[static_cast<std::size_t>(*day)] = std::get<TDayTimes>(times);
  write.Days[*day] = true;
  return write;
}

// Runs the command; Session keeps the controller, so that its worker is stopped only after the
// result is printed.
TOutcome RunCommand(const std::string& Command, const TArguments& A,
                    std::unique_ptr<TSession>& Session) {
  if (Command == "ports") return PortsCommand();
  std::optional<TWrite> write;
  if (Command == "apply" || Command.rfind("set-", 0) == 0) {
    auto planned = PlannedWrite(Command, A);
    if (auto* failure = std::get_if<TFailure>(&planned)) return *failure;
    write = std::get<TWrite>(planned);
  }
  TSessionOptions options;
  options.Port = A.Port;
  options.Timeout = TimeoutOf(A.Timeout);
  options.Verbose = A.Verbose;
  options.Progress = !A.Quiet && StderrIsTerminal();
  Session = std::make_unique<TSession>(options);
  TSession& session = *Session;
  if (auto failure = session.Connect()) return *failure;
  if (write) return WriteCommand(session, *write);
  if (Command == "status") return StatusCommand(session);
  if (Command == "sync-time") {
    return SyncTimeCommand(
        session, A.IfDrift.empty() ? std::nullopt : std::optional<int>(std::stoi(A.IfDrift)));
  }
  if (Command == "tv") return TvCommand(session, A.TvAction);
  return ExportCommand(session, A.File);
}

// --json anywhere before "--" asks for JSON, also when the rest of the line cannot be parsed.
bool JsonAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

int Run(int argc, char** argv) {
  TArguments a;
  CLI::App app{"qevctl: reads and sets a QEV CEC RTC controller from the command line"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", std::string("qevctl ") + QEV_VERSION,
                       "show the version and exit");
  app.add_option("-p,--port", a.Port,
                 "serial port: a bare name (ttyACM0, COM3) or a path; "
                 "default: QEV_PORT, else the automatic search");
  app.add_flag("--json", a.Json, "one JSON document on stdout");
  app.add_flag("-q,--quiet", a.Quiet, "nothing on stdout: the exit code tells");
  app.add_option("--timeout", a.Timeout, "seconds each step may take, 0.1 to 3600 (default 60)")
      ->check(CLI::Validator([](std::string& Text) { return TimeoutProblem(Text); }, "SECONDS"));
  app.add_flag("-v,--verbose", a.Verbose, "trace each request on stderr");
  app.footer(std::string(kCommonHelp) + kExamples);

  std::vector<CLI::App*> commands;
  commands.push_back(
      app.add_subcommand("ports", "the serial ports, in the order the search tries them"));
  commands.push_back(
      app.add_subcommand("status", "name, clock, player, work mode, CEC parameters, schedule"));
  auto* syncTime = app.add_subcommand("sync-time", "set the device clock from the PC clock");
  syncTime
      ->add_option("--if-drift", a.IfDrift,
                   "only when the device clock is at least SECONDS from the PC clock")
      ->check(CLI::Validator([](std::string& Text) { return DriftProblem(Text); }, "SECONDS"));
  commands.push_back(syncTime);
  auto* setDay = app.add_subcommand("set-day", "set one day's switch-on and switch-off times");
  setDay->add_option("DAY", a.Day, "mon ... sun, or пн ... вс")->required();
  setDay->add_option("ON", a.On, "switch-on time (7:15, 22:30:00) or - for none")->required();
  setDay->add_option("OFF", a.Off, "switch-off time or - for none")->required();
  commands.push_back(setDay);
  auto* setWeek = app.add_subcommand("set-week", "set the same times for all seven days");
  setWeek->add_option("ON", a.On, "switch-on time or - for none")->required();
  setWeek->add_option("OFF", a.Off, "switch-off time or - for none")->required();
  commands.push_back(setWeek);
  auto* setCec = app.add_subcommand("set-cec", "set the CEC logical address and HDMI input");
  setCec->add_option("ADDRESS", a.Address, "logical address, 1 to 15 (or A to F)")->required();
  setCec->add_option("INPUT", a.Input, "HDMI input, 1 to 8")->required();
  commands.push_back(setCec);
  auto* tv = app.add_subcommand("tv", "switch the television on or off, or ask its status");
  tv->add_option("ACTION", a.TvAction, "on, off or status")
      ->required()
      ->check(CLI::IsMember({"on", "off", "status"}));
  commands.push_back(tv);
  auto* exportCommand = app.add_subcommand("export", "print or save the settings as a profile");
  exportCommand->add_option("FILE", a.File, "file to write (default: stdout)");
  commands.push_back(exportCommand);
  auto* apply = app.add_subcommand("apply", "make the device hold a profile");
  apply->add_option("FILE", a.File, "the profile, or - for standard input")->required();
  apply->add_flag("--dry-run", a.DryRun, "show what would change, write nothing");
  commands.push_back(apply);
  auto* help = app.add_subcommand("help", "the help of qevctl, or of one command");
  help->add_option("COMMAND", a.HelpTopic, "the command to explain");
  commands.push_back(help);
  for (CLI::App* command : commands) command->footer(kCommonHelp);

  const bool json = JsonAsked(argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& asked) {
    return Answer(app, asked);
  } catch (const CLI::CallForAllHelp& asked) {
    return Answer(app, asked);
  } catch (const CLI::CallForVersion& version) {
    return Answer(app, version);
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    // An unknown command is left over beside the missing one; name it, not the missing one.
    const std::vector<std::string> left = app.remaining();
    if (app.get_subcommands().empty() && !left.empty()) {
      message = "'" + left.front() + "' is not a command (" + kCommandNames + ")";
    }
    PrintFailure({kExitUsage, message}, json);
    std::cerr << "Run 'qevctl --help' or 'qevctl COMMAND --help' for more information.\n";
    return kExitUsage;
  }
  if (app.count("--port") > 0 && a.Port.empty()) {
    return PrintFailure({kExitUsage,
                         "--port: the port name is empty (leave --port out to "
                         "search)"},
                        a.Json);
  }
  if (a.Quiet && a.Json) {
    return PrintFailure({kExitUsage,
                         "--quiet and --json exclude each other: the JSON document is "
                         "the output"},
                        a.Json);
  }
  const std::string command = app.get_subcommands().front()->get_name();
  if (command == "help") {
    const auto topic = std::find_if(commands.begin(), commands.end(), [&](const CLI::App* C) {
      return C->get_name() == a.HelpTopic;
    });
    if (!a.HelpTopic.empty() && topic == commands.end()) {
      return PrintFailure(
          {kExitUsage, "'" + a.HelpTopic + "' is not a command (" + kCommandNames + ")"}, a.Json);
    }
    // CLI::App::help would hand over to the command chosen, which is help itself.
    const std::string text =
        a.HelpTopic.empty()
            ? app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal)
            : (*topic)->help(app.get_name());
    if (auto lost = Emit(text)) return PrintFailure(*lost, false);
    return kExitDone;
  }
  // The port of the environment, as serial and CEC tools take it, when none is given.
  if (app.count("--port") == 0) {
    if (const char* port = std::getenv("QEV_PORT"); port != nullptr) a.Port = port;
  }
  std::unique_ptr<TSession> session;
  const int code = Print(RunCommand(command, a, session), a.Json, a.Quiet);
  std::cerr.flush();
  // The result is out; a worker still in a long exchange (a television that does not answer)
  // is not waited for longer than the bound: ending the process releases the port, once its
  // exclusive flag, which a pseudo-terminal would keep, is cleared.
  if (session && !session->Stop(kStopBound)) {
    qev::ReleaseExclusivePorts();
    std::_Exit(code);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  CatchInterrupt();
  // One guard for the whole program: whatever escapes is a result with exit code 1, never an
  // abort.
  const bool json = JsonAsked(argc, argv);
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    try {
      return PrintFailure({kExitNoAnswer, std::string("internal error: ") + error.what()}, json);
    } catch (...) {
      std::fputs("qevctl: internal error\n", stderr);
    }
  } catch (...) {
    std::fputs("qevctl: internal error\n", stderr);
  }
  return kExitNoAnswer;
}
