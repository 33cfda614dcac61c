#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands.h"

namespace qev::cli {

// What the command line gave: the options of every command, and each command's own arguments.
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
  bool Probe = false;
  std::vector<std::string> ProbePorts;
  bool Verify = false;
  std::string Settle;  // empty: not given
  std::string Tries;
  std::string Grace = "600";
  std::string Prometheus;
  std::string Name;
  std::string UdevGroup;  // empty: not given
  bool UdevSeat = false;
  bool UdevInstall = false;
};

// What a command works out from its arguments before anything talks to the device: the write a
// setting command asks for.
struct TPlan {
  std::optional<TWrite> Write;
};

class TCommandLine;

struct TCommand;

// What a command runs with: its own entry, its arguments, its plan, the connected session (null
// for a command that needs no device) and the command line it was chosen from (for help).
struct TCommandRun {
  const TCommand& Command;
  const TArguments& Arguments;
  const TPlan& Plan;
  TConnection* Session = nullptr;
  const TCommandLine& Line;
  // Why the connection failed, for a command that runs also then (RunsWhenConnectFails).
  std::optional<TFailure> ConnectFailure;
};

// One command of qevctl, whole: nothing outside its entry names it.
struct TCommand {
  const char* Name = "";
  const char* Help = "";
  // Its own options and arguments, beside the options of every command.
  void (*AddOptions)(CLI::App& Command, TArguments& Arguments) = nullptr;
  // Checks the arguments and works out what will be sent; a failure ends the run before any
  // port is opened.
  std::variant<TPlan, TFailure> (*Plan)(const TArguments& Arguments) = nullptr;
  TOutcome (*Run)(const TCommandRun& Run) = nullptr;
  // Whether Run needs a connected controller.
  bool NeedsDevice = true;
  // Whether Run runs also when the connection failed, to report the failure its own way.
  bool RunsWhenConnectFails = false;
  // Whether nobody watches the run (timers, monitors), so that it must not search the ports
  // when no port is given (TConnectionOptions::Unattended); null: attended.
  bool (*Unattended)(const TArguments& Arguments) = nullptr;
};

// The commands of qevctl, in the order the help lists them.
std::span<const TCommand> Commands();

// The program's command line, made from a table of commands, and the entry of the command that
// a parse chose.
class TCommandLine {
 public:
  explicit TCommandLine(std::span<const TCommand> Table);
  TCommandLine(const TCommandLine&) = delete;
  TCommandLine& operator=(const TCommandLine&) = delete;

  CLI::App& App() { return FApp; }
  const CLI::App& App() const { return FApp; }
  TArguments& Arguments() { return FArguments; }
  const TArguments& Arguments() const { return FArguments; }
  // The entry of the command parsed; null before a parse that chose one.
  const TCommand* Chosen() const;
  // The command's own subcommand, for its help; null for a name that is not a command.
  const CLI::App* Command(const std::string& Name) const;
  // "ports, status, ...", for the message about a name that is not a command.
  std::string Names() const;

 private:
  CLI::App FApp;
  TArguments FArguments;
  std::vector<std::pair<CLI::App*, const TCommand*>> FCommands;
};

// The command's plan, then, for a command that needs one, the connection, then the command.
// Session keeps the controller, so that its worker is stopped only after the result is printed.
TOutcome RunChosen(const TCommandLine& Line, const TCommand& Command,
                   std::unique_ptr<TConnection>& Session);

}  // namespace qev::cli
