// qevctl's table of commands: each command line chooses its own entry, and the entry's own plan
// and run are what runs, whatever its name looks like.
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qev::cli {
namespace {

// A command line for each command, as a user types it after "qevctl".
const std::map<std::string, std::string> kSampleLines = {
    {"ports", "ports"},
    {"status", "--json status"},
    {"sync-time", "sync-time --if-drift 2"},
    {"set-day", "set-day mon 7:00 23:00"},
    {"set-week", "--port ttyACM0 set-week 8:00 -"},
    {"set-cec", "set-cec 4 2"},
    {"tv", "tv status"},
    {"export", "export profile.json"},
    {"apply", "apply profile.json --dry-run"},
    {"health", "health --grace 60 --prometheus -"},
    {"udev-rule", "udev-rule --group plugdev"},
    {"help", "help set-day"},
};

// Which entry's functions ran, by the entry's name.
std::vector<std::string> Planned;
std::vector<std::string> Ran;

std::variant<TPlan, TFailure> RecordPlan(const TArguments& Arguments) {
  Planned.push_back(Arguments.Day.empty() ? "?" : Arguments.Day);
  return TPlan{};
}

TOutcome RecordRun(const TCommandRun& Run) {
  Ran.emplace_back(Run.Command.Name);
  return TReport{};
}

TEST(CommandTable, EveryCommandLineChoosesItsOwnEntry) {
  for (const TCommand& entry : Commands()) {
    const auto sample = kSampleLines.find(entry.Name);
    ASSERT_NE(sample, kSampleLines.end()) << entry.Name << " has no sample line here";
    TCommandLine line(Commands());
    line.App().parse(sample->second, false);
    EXPECT_EQ(line.Chosen(), &entry) << sample->second;
    EXPECT_NE(line.Command(entry.Name), nullptr) << entry.Name;
    EXPECT_NE(line.Names().find(entry.Name), std::string::npos) << entry.Name;
  }
  EXPECT_EQ(TCommandLine(Commands()).Command("reboot"), nullptr);
}

// The real table with each entry's plan and run replaced by recorders, and one command more
// whose name starts like the day-setting ones: each line runs the functions of the entry it
// names, and the new command is not taken for a day.
TEST(CommandTable, EveryRegisteredCommandRunsItsOwnFunctions) {
  std::vector<TCommand> table(Commands().begin(), Commands().end());
  table.push_back(
      {.Name = "set-zone",
       .Help = "a command that is not a day",
       .AddOptions = [](CLI::App& Command,
                        TArguments& A) { Command.add_option("ZONE", A.Day, "a zone")->required(); },
       .Plan = nullptr,
       .Run = nullptr});
  for (TCommand& entry : table) {
    // Only a command that plans keeps a recorder of its plan: the others must not be asked.
    if (entry.Plan != nullptr || std::string(entry.Name) == "set-zone") entry.Plan = RecordPlan;
    entry.Run = RecordRun;
    entry.NeedsDevice = false;
  }
  std::map<std::string, std::string> lines = kSampleLines;
  lines["set-zone"] = "set-zone lobby";
  for (const TCommand& entry : table) {
    Planned.clear();
    Ran.clear();
    TCommandLine line(table);
    line.App().parse(lines.at(entry.Name), false);
    ASSERT_EQ(line.Chosen(), &entry) << entry.Name;
    std::unique_ptr<TConnection> session;
    const TOutcome outcome = RunChosen(line, *line.Chosen(), session);
    EXPECT_TRUE(std::holds_alternative<TReport>(outcome)) << entry.Name;
    EXPECT_EQ(Ran, std::vector<std::string>{entry.Name});
    EXPECT_EQ(Planned.size(), entry.Plan != nullptr ? 1u : 0u) << entry.Name;
    EXPECT_EQ(session, nullptr) << entry.Name;
  }
  EXPECT_EQ(Planned, std::vector<std::string>{"lobby"});
}

// The plans of the setting commands, each its own: what they write, and what they refuse before
// any port is opened.
TEST(CommandTable, EachSettingCommandPlansItsOwnWrite) {
  struct TCase {
    std::string Line;
    bool Planned;
    int Days;  // days the write sets
    bool Cec;
    bool AsWeek;
  };
  for (const TCase& c : std::vector<TCase>{{"set-day tue 7:00 -", true, 1, false, false},
                                           {"set-week 7:00 23:00", true, 7, false, true},
                                           {"set-cec 4 2", true, 0, true, false},
                                           {"set-day someday 7:00 -", false, 0, false, false},
                                           {"set-week 25:00 -", false, 0, false, false},
                                           {"set-cec 0 2", false, 0, false, false}}) {
    TCommandLine line(Commands());
    line.App().parse(c.Line, false);
    ASSERT_NE(line.Chosen(), nullptr) << c.Line;
    ASSERT_NE(line.Chosen()->Plan, nullptr) << c.Line;
    auto plan = line.Chosen()->Plan(line.Arguments());
    if (!c.Planned) {
      ASSERT_TRUE(std::holds_alternative<TFailure>(plan)) << c.Line;
      EXPECT_EQ(std::get<TFailure>(plan).Code, kExitUsage) << c.Line;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TPlan>(plan)) << c.Line;
    const std::optional<TWrite>& write = std::get<TPlan>(plan).Write;
    ASSERT_TRUE(write.has_value()) << c.Line;
    EXPECT_EQ(std::count(std::begin(write->Days), std::end(write->Days), true), c.Days) << c.Line;
    EXPECT_EQ(write->Cec, c.Cec) << c.Line;
    EXPECT_EQ(write->AsWeek, c.AsWeek) << c.Line;
  }
}

// udev-rule's plan refuses a group that would break the rule's quoting, before any port is
// opened; --group and --uaccess exclude each other.
TEST(CommandTable, TheUdevRulePlanRefusesAGroupThatBreaksTheRule) {
  const auto plan = [](const std::vector<std::string>& Arguments) {
    TCommandLine line(Commands());
    std::vector<std::string> reversed(Arguments.rbegin(), Arguments.rend());
    line.App().parse(reversed);
    return line.Chosen()->Plan(line.Arguments());
  };
  EXPECT_TRUE(std::holds_alternative<TPlan>(plan({"udev-rule", "--group", "plugdev"})));
  EXPECT_TRUE(std::holds_alternative<TPlan>(plan({"udev-rule", "--uaccess"})));
  for (const char* group : {"dial out", "a\"b", "-x"}) {
    const auto refused = plan({"udev-rule", "--group=" + std::string(group)});
    ASSERT_TRUE(std::holds_alternative<TFailure>(refused)) << group;
    EXPECT_EQ(std::get<TFailure>(refused).Code, kExitUsage) << group;
  }
  EXPECT_THROW(plan({"udev-rule", "--group", "plugdev", "--uaccess"}), CLI::ExcludesError);
}

}  // namespace
}  // namespace qev::cli
