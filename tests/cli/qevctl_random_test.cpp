// The seeded random run at qevctl's level: qevctl itself, run as a user runs it, against a
// simulated device whose faults change from run to run (late replies, a reply that comes after
// its attempt gave up, repeated, split and noisy replies, a damaged frame before a reply, a
// write stored but not acknowledged, a request not carried out, a silent device). After each
// run: exit 0 and "no change" only for what the device holds; what status and export print is
// what the device holds; a failed write exits non-zero and names each setting the device does
// not hold; each item of a setting command holds as its reported outcome says. The device may
// also answer a read up to 10 s late, acknowledge a write it does not store, hold an on-time no
// day has (status then names it and exits 1), or go silent midway through an apply. The seed is
// printed; QEV_RANDOM_SEED replays it. QEV_CLI_RANDOM_STEPS sets the length; without it,
// QEV_RANDOM_STEPS / 40 (the sanitizer builds pass 600), else 50; the run's parts share it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "protocol/packets.h"
#include "run_program.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"

namespace qev::test {
namespace {

using nlohmann::json;
using TBytes = std::vector<std::uint8_t>;

constexpr const char* kKeys[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// A request's attempt gives up after its reads (five of up to 740 ms, each followed by 150 ms);
// a reply this late comes after that and before, or during, the next attempt.
constexpr std::uint32_t kAfterTheAttemptMs = 4700;

std::string Two(int V) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", V);
  return text;
}

json TimeJson(const TSwitchTime& Time) {
  if (!Time.Enabled) return nullptr;
  return Two(Time.Hour) + ":" + Two(Time.Minute) + ":" + Two(Time.Second);
}

json DayJson(const TScheduleDay& D) {
  return json{{"on", TimeJson(D.On)}, {"off", TimeJson(D.Off)}};
}

// The schedule and the CEC pair of a model, as status, export and profiles write them.
json ScheduleJson(const sim::TDeviceModel& M) {
  json schedule = json::object();
  for (int d = 0; d < 7; ++d) schedule[kKeys[d]] = DayJson(M.Schedule[static_cast<std::size_t>(d)]);
  return schedule;
}

json CecJson(const sim::TDeviceModel& M) {
  return json{{"logical_address", M.LogicalAddress}, {"hdmi_input", M.HdmiInput}};
}

class TRandom {
 public:
  explicit TRandom(std::uint32_t Seed) : FEngine(Seed) {}
  int Below(int N) { return static_cast<int>(FEngine() % static_cast<unsigned>(N)); }
  bool Chance(int Percent) { return Below(100) < Percent; }

  // A time used three times in four; a time not used is held as zeros, as qevctl writes it.
  TSwitchTime Time() {
    const bool enabled = Chance(75);
    const int hour = Below(24);
    const int minute = Chance(50) ? 0 : Below(60);
    const int second = Chance(80) ? 0 : Below(60);
    return enabled ? support::At(hour, minute, second) : TSwitchTime{};
  }

  TScheduleDay Day(std::uint8_t Number) {
    const TSwitchTime on = Time();
    const TSwitchTime off = Time();
    return support::Day(Number, {on, off});
  }

 private:
  std::mt19937 FEngine;
};

// The faults of one run, and what they allow: a device that answers every request in the end
// lets every command succeed.
struct TStepFaults {
  std::string Name;
  sim::TFaults Faults;
  bool MayFail = false;
  bool Apply = false;  // meant for an apply, which writes more than once
};

// The Nth request of a run (from 1) matched by a predicate, counted on the simulator's thread.
std::function<bool(const TBytes&)> NthOf(int N, std::function<bool(const TBytes&)> Which) {
  auto seen = std::make_shared<int>(0);
  return [=](const TBytes& Request) { return Which(Request) && ++*seen == N; };
}

bool IsWrite(const TBytes& R) { return R[0] == cmdSetOnOffTime || R[0] == cmdSetCecParams; }

TStepFaults RandomFaults(TRandom& R) {
  TStepFaults s;
  const int kind = R.Below(115);
  if (kind < 40) {
    s.Name = "none";
  } else if (kind < 50) {
    s.Faults.DelayMs = static_cast<std::uint32_t>(std::vector<int>{3, 40, 250}[R.Below(3)]);
    s.Name = "every reply " + std::to_string(s.Faults.DelayMs) + " ms late";
  } else if (kind < 60) {
    s.Faults.RepeatReply = true;
    s.Faults.RepeatGapMs = static_cast<std::uint32_t>(std::vector<int>{0, 5, 40, 150}[R.Below(4)]);
    s.Name = "every reply repeated " + std::to_string(s.Faults.RepeatGapMs) + " ms later";
  } else if (kind < 66) {
    s.Faults.NoiseBefore = true;
    s.Name = "noise before every reply";
  } else if (kind < 74) {
    s.Faults.CutFrameBefore = true;
    s.Name = "a damaged frame before every reply";
  } else if (kind < 84) {
    // Not the ping, whose one attempt a late reply would miss.
    const int n = 2 + R.Below(12);
    auto nth = NthOf(n, [](const TBytes&) { return true; });
    s.Faults.LateBy = [nth](const TBytes& Request) {
      return nth(Request) ? kAfterTheAttemptMs : 0u;
    };
    s.Name = "request " + std::to_string(n) + " answered after its attempt gave up";
  } else if (kind < 90) {
    s.Faults.SplitReply = true;
    s.Faults.SplitGapMs = static_cast<std::uint32_t>(R.Chance(50) ? 10 : 120);
    s.MayFail = s.Faults.SplitGapMs > 50;
    s.Name = "every reply in two pieces " + std::to_string(s.Faults.SplitGapMs) + " ms apart";
  } else if (kind < 94) {
    s.Faults.Mute = NthOf(1, IsWrite);
    s.Name = "the first write stored, its acknowledgement lost";
  } else if (kind < 96) {
    s.Faults.Ignore = NthOf(1, IsWrite);
    s.Name = "the first write not carried out";
  } else if (kind < 103) {
    s.Faults.Forget = NthOf(1, IsWrite);
    s.MayFail = true;
    s.Name = "the first write acknowledged and not stored";
  } else if (kind < 108) {
    // A read's reply up to 10 s late, while the device goes on answering what follows.
    const int n = 2 + R.Below(12);
    const auto late = static_cast<std::uint32_t>(1000 + R.Below(9000));
    auto nth = NthOf(
        n, [](const TBytes& Q) { return Q[0] == cmdGetOnOffTime || Q[0] == cmdGetCecParams; });
    s.Faults.Defer = [nth, late](const TBytes& Request) { return nth(Request) ? late : 0u; };
    s.Name = "read " + std::to_string(n) + " answered " + std::to_string(late) + " ms late";
  } else if (kind < 112) {
    // Silent from the write after the Nth on: an apply cut off midway.
    const int n = 1 + R.Below(4);
    auto writes = std::make_shared<int>(0);
    s.Faults.Ignore = [n, writes](const TBytes& Request) {
      if (IsWrite(Request)) ++*writes;
      return *writes > n;
    };
    s.MayFail = true;
    s.Apply = true;
    s.Name = "silent after write " + std::to_string(n);
  } else {
    s.Faults.Silent = true;
    s.MayFail = true;
    s.Name = "silent";
  }
  return s;
}

// Whether a failure's message names the item (a day key, or "cec").
bool Names(const std::string& Message, const std::string& Item) {
  return Message.find(Item) != std::string::npos;
}

// Each item a setting command reports is as its outcome says: stored, the device holds it; not
// sent or not stored, the device holds what it held before (or another program's value), not
// the item; sent but not confirmed may be either.
void CheckOutcomes(const json& Changes, const sim::TDeviceModel& Before,
                   const sim::TDeviceModel& After) {
  for (const json& change : Changes) {
    const std::string item = change["item"];
    const std::string outcome = change.value("outcome", "");
    json held;
    json was;
    if (item == "cec") {
      held = CecJson(After);
      was = CecJson(Before);
    } else {
      const auto d = static_cast<std::size_t>(std::find(std::begin(kKeys), std::end(kKeys), item) -
                                              std::begin(kKeys));
      ASSERT_LT(d, 7u) << item;
      held = DayJson(After.Schedule[d]);
      was = DayJson(Before.Schedule[d]);
    }
    EXPECT_EQ(change["from"], was) << item << ": the report's \"from\" is not what it held";
    if (outcome == "stored") {
      EXPECT_EQ(held, change["to"]) << item << " reported stored, but the device holds " << held;
    } else if (outcome == "not-sent" || outcome == "not-stored") {
      EXPECT_NE(held, change["to"])
          << item << " reported " << outcome << ", but the device holds it";
    } else {
      EXPECT_EQ(outcome, "sent-unconfirmed") << item << ": no outcome";
    }
  }
}

class QevctlRandomRun : public ::testing::Test {
 protected:
  static std::string Folder() {
    static const std::string folder = [] {
      std::string path = ::testing::TempDir() + "qevctl-random-XXXXXX";
      return std::string(mkdtemp(path.data())) + "/";
    }();
    return folder;
  }

  TRunResult Qevctl(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), {"--port", Device.Path(), "--json"});
    return RunProgram(QEVCTL_PROGRAM, Arguments, {}, std::chrono::seconds(150));
  }

  sim::TDeviceSimulator Device;
};

// The named cases the random run found first: replies repeated or late, and a damaged frame
// before each reply, never shift a day nor show a value the device does not hold.
TEST_F(QevctlRandomRun, StatusShowsEachDayAsTheDeviceHoldsItWhateverTheRepliesDo) {
  TRandom r(20261226);
  Device.Update([&](sim::TDeviceModel& M) {
    for (std::uint8_t d = 0; d < 7; ++d) {
      M.Schedule[d] = r.Day(d);
      // Every day differs from every other, so that a shifted day shows.
      M.Schedule[d].On.Enabled = M.Schedule[d].Off.Enabled = 1;
      M.Schedule[d].On.Hour = static_cast<std::uint8_t>(d + 1);
      M.Schedule[d].Off.Hour = static_cast<std::uint8_t>(d + 12);
    }
  });
  struct TCase {
    const char* Name;
    std::function<void(sim::TFaults&)> Set;
  };
  const TCase cases[] = {
      {"each reply repeated at once", [](sim::TFaults& F) { F.RepeatReply = true; }},
      {"each reply repeated 40 ms later",
       [](sim::TFaults& F) {
         F.RepeatReply = true;
         F.RepeatGapMs = 40;
       }},
      {"each reply repeated 150 ms later",
       [](sim::TFaults& F) {
         F.RepeatReply = true;
         F.RepeatGapMs = 150;
       }},
      {"Monday's reply after its attempt gave up",
       [](sim::TFaults& F) {
         auto first = NthOf(1, [](const TBytes& R) { return R == TBytes{cmdGetOnOffTime, 1}; });
         F.LateBy = [first](const TBytes& R) { return first(R) ? kAfterTheAttemptMs : 0u; };
       }},
      {"a damaged frame before each reply", [](sim::TFaults& F) { F.CutFrameBefore = true; }},
  };
  for (const TCase& c : cases) {
    sim::TFaults faults;
    c.Set(faults);
    Device.SetFaults(faults);
    const TRunResult run = Qevctl({"status"});
    Device.SetFaults({});
    const json out = json::parse(run.Out, nullptr, false);
    ASSERT_EQ(run.ExitCode, 0) << c.Name << ": " << run.Err;
    EXPECT_EQ(out["schedule"], ScheduleJson(Device.Model())) << c.Name;
    EXPECT_EQ(out["cec"], CecJson(Device.Model())) << c.Name;
  }
}

// The run is cut into kParts parts, each a test of its own with a seed of its own, so that
// they wait out the device's time-outs side by side. A replay (QEV_RANDOM_SEED) runs in the
// first part alone, as long as the steps given.
constexpr int kParts = 5;

class QevctlRandomPart : public QevctlRandomRun, public ::testing::WithParamInterface<int> {};

TEST_P(QevctlRandomPart, ExitsZeroOnlyForWhatTheDeviceHoldsAndPrintsOnlyWhatItHolds) {
  const char* seedText = std::getenv("QEV_RANDOM_SEED");
  if (seedText != nullptr && GetParam() != 0) GTEST_SKIP() << "a replay runs in the first part";
  const std::uint32_t seed = seedText != nullptr ? static_cast<std::uint32_t>(std::stoul(seedText))
                                                 : std::random_device{}();
  int steps = 50;
  if (const char* text = std::getenv("QEV_CLI_RANDOM_STEPS")) {
    steps = std::stoi(text);
  } else if (const char* scaled = std::getenv("QEV_RANDOM_STEPS")) {
    steps = std::max(1, std::stoi(scaled) / 40);
  }
  if (seedText == nullptr) steps = (steps + kParts - 1) / kParts;
  std::cout << "qevctl random run: seed " << seed << ", " << steps
            << " steps (replay with QEV_RANDOM_SEED=" << seed << " QEV_CLI_RANDOM_STEPS=" << steps
            << ")" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  TRandom r(seed);

  Device.Update([&](sim::TDeviceModel& M) {
    for (std::uint8_t d = 0; d < 7; ++d) M.Schedule[d] = r.Day(d);
    M.LogicalAddress = 4;
    M.HdmiInput = 1;
  });

  for (int step = 1; step <= steps && !HasFatalFailure(); ++step) {
    // Now and then another program changes the device, or the device holds an on-time no
    // day has.
    if (r.Chance(10)) {
      Device.Update([&](sim::TDeviceModel& M) {
        M.Schedule[static_cast<std::size_t>(r.Below(7))] =
            r.Day(static_cast<std::uint8_t>(r.Below(7)));
      });
    }
    if (r.Chance(5)) {
      Device.Update([&](sim::TDeviceModel& M) {
        TScheduleDay& day = M.Schedule[static_cast<std::size_t>(r.Below(7))];
        day.On.Enabled = 1;
        day.On.Hour = static_cast<std::uint8_t>(24 + r.Below(8));
      });
    }
    const TStepFaults faults = RandomFaults(r);
    const sim::TDeviceModel before = Device.Model();

    // The command and, for a write, the settings it asks for.
    std::vector<std::string> command;
    json wantedDays = json::object();  // day key -> {"on", "off"}
    json wantedCec;                    // null unless the command writes the CEC pair
    const int kind = faults.Apply ? 5 : r.Below(6);
    const auto timeArgument = [](const json& Time) {
      return Time.is_null() ? std::string("-") : Time.get<std::string>();
    };
    // A time no day has is no argument: such a day is written over with a new one.
    const auto randomDay = [&](int D) {
      const TScheduleDay& held = before.Schedule[static_cast<std::size_t>(D)];
      return r.Chance(40) && ImpossibleTimes(held) == 0
                 ? DayJson(held)
                 : DayJson(r.Day(static_cast<std::uint8_t>(D)));
    };
    bool impossibleHeld = false;
    for (const TScheduleDay& day : before.Schedule) impossibleHeld |= ImpossibleTimes(day) != 0;
    if (kind == 0) {
      command = {"status"};
    } else if (kind == 1) {
      command = {"export"};
    } else if (kind == 2) {
      const int d = r.Below(7);
      wantedDays[kKeys[d]] = randomDay(d);
      command = {"set-day", kKeys[d], timeArgument(wantedDays[kKeys[d]]["on"]),
                 timeArgument(wantedDays[kKeys[d]]["off"])};
    } else if (kind == 3) {
      const json day = randomDay(r.Below(7));
      for (const char* key : kKeys) wantedDays[key] = day;
      command = {"set-week", timeArgument(day["on"]), timeArgument(day["off"])};
    } else if (kind == 4) {
      wantedCec = r.Chance(40)
                      ? CecJson(before)
                      : json{{"logical_address", 1 + r.Below(15)}, {"hdmi_input", 1 + r.Below(8)}};
      command = {"set-cec", std::to_string(wantedCec["logical_address"].get<int>()),
                 std::to_string(wantedCec["hdmi_input"].get<int>())};
    } else {
      for (int d = 0; d < 7; ++d) wantedDays[kKeys[d]] = randomDay(d);
      wantedCec = r.Chance(50)
                      ? CecJson(before)
                      : json{{"logical_address", 1 + r.Below(15)}, {"hdmi_input", 1 + r.Below(8)}};
      const json profile = {
          {"format", "qev-profile"}, {"version", 1}, {"cec", wantedCec}, {"schedule", wantedDays}};
      const std::string file = Folder() + "profile-" + std::to_string(step) + ".json";
      std::ofstream(file, std::ios::trunc) << profile.dump(2);
      command = {"apply", file};
    }

    Device.SetFaults(faults.Faults);
    Device.ClearRequests();
    const TRunResult run = Qevctl(command);
    Device.SetFaults({});
    const sim::TDeviceModel after = Device.Model();
    std::string shown;
    for (const std::string& part : command) shown += " " + part;
    std::cout << "step " << step << ": qevctl" << shown << " [" << faults.Name << "] exit "
              << run.ExitCode << " in " << run.Took.count() << " ms" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": qevctl" +
                 shown + " against a device with faults: " + faults.Name + "\nstdout: " + run.Out +
                 "\nstderr: " + run.Err);
    ASSERT_NE(run.ExitCode, -1) << "did not end";
    const json out = json::parse(run.Out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << "stdout is not one JSON document";
    // Status and export cannot succeed on a device holding a time no day has.
    const bool reads = kind == 0 || kind == 1;
    if (!faults.MayFail && !(reads && impossibleHeld)) {
      EXPECT_EQ(run.ExitCode, 0) << "a device that answers in the end";
    }
    if (kind == 0 && impossibleHeld && run.ExitCode != 0 && out.contains("schedule")) {
      // Shown as held, and named.
      EXPECT_EQ(out["schedule"], ScheduleJson(after));
      EXPECT_FALSE(out["impossible"].empty()) << "the impossible time is not named";
    }
    if (!reads && out.contains("changes")) CheckOutcomes(out["changes"], before, after);

    if (run.ExitCode != 0) {
      ASSERT_TRUE(out.contains("error"));
      EXPECT_EQ(out["error"]["exit_code"], run.ExitCode);
      // Each setting asked for that the device does not hold is named, once a write was sent.
      bool wrote = false;
      for (const TBytes& request : Device.Requests()) wrote |= IsWrite(request);
      const std::string message = out["error"]["message"].get<std::string>();
      for (int d = 0; d < 7 && wrote; ++d) {
        if (!wantedDays.contains(kKeys[d])) continue;
        const bool held =
            DayJson(after.Schedule[static_cast<std::size_t>(d)]) == wantedDays[kKeys[d]];
        const bool changed =
            DayJson(before.Schedule[static_cast<std::size_t>(d)]) != wantedDays[kKeys[d]];
        EXPECT_TRUE(held || !changed || Names(message, kKeys[d])) << kKeys[d] << " not named";
      }
      if (wrote && !wantedCec.is_null() && CecJson(after) != wantedCec &&
          CecJson(before) != wantedCec) {
        EXPECT_TRUE(Names(message, "cec")) << "cec not named";
      }
      continue;
    }

    // Exit 0: what was printed, or written, is what the device holds.
    if (kind == 0) {
      EXPECT_EQ(out["schedule"], ScheduleJson(after));
      EXPECT_EQ(out["cec"], CecJson(after));
      continue;
    }
    if (kind == 1) {
      EXPECT_EQ(out["schedule"], ScheduleJson(after));
      EXPECT_EQ(out["cec"], CecJson(after));
      continue;
    }
    bool heldBefore = true;
    for (auto& [key, day] : wantedDays.items()) {
      const int d =
          static_cast<int>(std::find(std::begin(kKeys), std::end(kKeys), key) - std::begin(kKeys));
      EXPECT_EQ(DayJson(after.Schedule[static_cast<std::size_t>(d)]), day)
          << key << ": exit 0, but the device does not hold it";
      heldBefore &= DayJson(before.Schedule[static_cast<std::size_t>(d)]) == day;
    }
    if (!wantedCec.is_null()) {
      EXPECT_EQ(CecJson(after), wantedCec) << "exit 0, but the device does not hold the CEC pair";
      heldBefore &= CecJson(before) == wantedCec;
    }
    EXPECT_EQ(out["changed"], !heldBefore) << "\"changed\" is not what the device held before";
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, QevctlRandomPart, ::testing::Range(0, kParts));

}  // namespace
}  // namespace qev::test
