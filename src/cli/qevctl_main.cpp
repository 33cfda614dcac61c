// qevctl: the controller from the command line, on the same controller and requests as the
// window, for headless players and for fleets driven by a configuration engine.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"
#include "cli/platform.h"

namespace {

using namespace qev::cli;

struct TArguments {
  std::string Port;
  bool Json = false;
  double TimeoutSeconds = 60;
  bool Verbose = false;
  std::string Day;
  std::string On;
  std::string Off;
  std::string Address;
  int Input = 0;
  std::string TvAction;
  std::string File;
  bool DryRun = false;
};

int Print(const TOutcome& Outcome, bool Json) {
  if (const auto* failure = std::get_if<TFailure>(&Outcome)) {
    if (Json) {
      std::cout
          << TJson{{"error", {{"exit_code", failure->Code}, {"message", failure->Message}}}}.dump(2)
          << '\n';
    }
    std::cerr << "qevctl: " << failure->Message << '\n';
    return failure->Code;
  }
  const TReport& report = std::get<TReport>(Outcome);
  if (Json) {
    std::cout << report.Json.dump(2) << '\n';
  } else {
    for (const std::string& line : report.Lines) std::cout << line << '\n';
  }
  return kExitDone;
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

std::variant<int, TFailure> LogicalAddress(const std::string& Text) {
  std::size_t used = 0;
  int value = -1;
  try {
    value = std::stoi(Text, &used, 16);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != Text.size() || value < 1 || value > kMaxLogicalAddress) {
    return TFailure{kExitUsage, "'" + Text + "' is not a CEC logical address (1 to F)"};
  }
  return value;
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
    write.Wanted.LogicalAddress = std::get<int>(address);
    write.Wanted.HdmiInput = A.Input;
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

TOutcome RunCommand(const std::string& Command, const TArguments& A) {
  if (Command == "ports") return PortsCommand();
  std::optional<TWrite> write;
  if (Command == "apply" || Command.rfind("set-", 0) == 0) {
    auto planned = PlannedWrite(Command, A);
    if (auto* failure = std::get_if<TFailure>(&planned)) return *failure;
    write = std::get<TWrite>(planned);
  }
  TSessionOptions options;
  options.Port = A.Port;
  options.Timeout = std::chrono::milliseconds(static_cast<std::int64_t>(A.TimeoutSeconds * 1000));
  options.Verbose = A.Verbose;
  options.Progress = StderrIsTerminal();
  TSession session(options);
  if (auto failure = session.Connect()) return *failure;
  if (write) return WriteCommand(session, *write);
  if (Command == "status") return StatusCommand(session);
  if (Command == "sync-time") return SyncTimeCommand(session);
  if (Command == "tv") return TvCommand(session, A.TvAction);
  return ExportCommand(session, A.File);
}

}  // namespace

int main(int argc, char** argv) {
  CatchInterrupt();
  TArguments a;
  CLI::App app{"qevctl: reads and sets a QEV CEC RTC controller from the command line"};
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("--port", a.Port, "serial port (default: the automatic search)");
  app.add_flag("--json", a.Json, "one JSON document on stdout");
  app.add_option("--timeout", a.TimeoutSeconds, "seconds each step may take (default 60)")
      ->check(CLI::PositiveNumber);
  app.add_flag("-v,--verbose", a.Verbose, "trace each request on stderr");

  app.add_subcommand("ports", "the serial ports, in the order the search tries them");
  app.add_subcommand("status", "name, clock, player, work mode, CEC parameters, schedule");
  app.add_subcommand("sync-time", "set the device clock from the PC clock");
  auto* setDay = app.add_subcommand("set-day", "set one day's switch-on and switch-off times");
  setDay->add_option("DAY", a.Day, "mon ... sun, or пн ... вс")->required();
  setDay->add_option("ON", a.On, "switch-on time (7:15, 22:30:00) or - for none")->required();
  setDay->add_option("OFF", a.Off, "switch-off time or - for none")->required();
  auto* setWeek = app.add_subcommand("set-week", "set the same times for all seven days");
  setWeek->add_option("ON", a.On, "switch-on time or - for none")->required();
  setWeek->add_option("OFF", a.Off, "switch-off time or - for none")->required();
  auto* setCec = app.add_subcommand("set-cec", "set the CEC logical address and HDMI input");
  setCec->add_option("ADDRESS", a.Address, "logical address, 1 to F")->required();
  setCec->add_option("INPUT", a.Input, "HDMI input, 1 to 8")
      ->required()
      ->check(CLI::Range(1, kMaxHdmiInput));
  auto* tv = app.add_subcommand("tv", "switch the television on or off, or ask its status");
  tv->add_option("ACTION", a.TvAction, "on, off or status")
      ->required()
      ->check(CLI::IsMember({"on", "off", "status"}));
  auto* exportCommand = app.add_subcommand("export", "print or save the settings as a profile");
  exportCommand->add_option("FILE", a.File, "file to write (default: stdout)");
  auto* apply = app.add_subcommand("apply", "make the device hold a profile");
  apply->add_option("FILE", a.File, "the profile")->required();
  apply->add_flag("--dry-run", a.DryRun, "show what would change, write nothing");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  }
  const std::string command = app.get_subcommands().front()->get_name();
  return Print(RunCommand(command, a), a.Json);
}
