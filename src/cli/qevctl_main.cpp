// qevctl: the controller from the command line, on the same controller and requests as the
// window, for headless players and for fleets driven by a configuration engine.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/command_table.h"
#include "cli/platform.h"
#include "link/com_port.h"
#include "profile/shown_input.h"

namespace {

using namespace qev::cli;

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

// The "error" member of a failure's document.
TJson ErrorJson(const TFailure& Failure) {
  return TJson{{"exit_code", Failure.Code}, {"message", ShownInput(Failure.Message)}};
}

// A failure: on stderr, and with Json as {"error": ...} on stdout.
int PrintFailure(const TFailure& Failure, bool Json) {
  std::optional<TFailure> lost;
  if (Json) lost = Emit(JsonText(TJson{{"error", ErrorJson(Failure)}}) + '\n');
  std::cerr << "qevctl: " << ShownInput(Failure.Message) << '\n';
  if (lost) std::cerr << "qevctl: " << lost->Message << '\n';
  return Failure.Code;
}

// A report: its text, its document or its lines, then what it ended with on stderr. Output
// that cannot be written ends a report that succeeded with the output's code; one that ended
// with a failure keeps its own code, and that its output was lost is said too.
int Print(const TOutcome& Outcome, bool Json, bool Quiet) {
  if (const auto* failure = std::get_if<TFailure>(&Outcome)) return PrintFailure(*failure, Json);
  const TReport& report = std::get<TReport>(Outcome);
  std::string text;
  if (report.Text) {
    text = *report.Text;
  } else if (Json) {
    TJson document = report.Json;
    if (report.Failure && report.ErrorInJson) document["error"] = ErrorJson(*report.Failure);
    text = JsonText(document) + '\n';
  } else if (!Quiet) {
    for (const std::string& line : report.Lines) text += line + '\n';
  }
  const std::optional<TFailure> lost = Emit(text);
  if (!report.Warning.empty()) std::cerr << "qevctl: " << ShownInput(report.Warning) << '\n';
  if (!report.Failure) return lost ? PrintFailure(*lost, false) : kExitDone;
  if (!report.Failure->Message.empty()) {
    std::cerr << "qevctl: " << ShownInput(report.Failure->Message) << '\n';
  }
  if (lost) std::cerr << "qevctl: " << lost->Message << '\n';
  return report.Failure->Code;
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

// --json anywhere before "--" asks for JSON, also when the rest of the line cannot be parsed.
bool JsonAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

int Run(int argc, char** argv) {
  TCommandLine line(Commands());
  CLI::App& app = line.App();
  TArguments& a = line.Arguments();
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
      message = "'" + left.front() + "' is not a command (" + line.Names() + ")";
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
  // The port of the environment, as serial and CEC tools take it, when none is given.
  if (app.count("--port") == 0) {
    if (const char* port = std::getenv("QEV_PORT"); port != nullptr) a.Port = port;
  }
  std::unique_ptr<TConnection> session;
  const int code = Print(RunChosen(line, *line.Chosen(), session), a.Json, a.Quiet);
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
