/*
 * Takes one health reading of the controller and its television and turns it into an exit code, a
 * JSON object, a line of text and Prometheus metrics. ReadHealth first copies what the connection
 * left in the cache, then posts one request for the television's power state and judges the answer
 * against the week's schedule. The renderers work from the filled THealthReading alone and send
 * nothing to the device, so their outputs agree with each other. A failure travels inside the
 * reading, so a run that reached no controller still gives a report. HealthCommand joins these
 * steps and chooses where the metrics go.
 */
#include "cli/health.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "cli/clock_drift.h"
#include "cli/platform.h"
#include "cli/words.h"
#include "link/port_info.h"
#include "profile/shown_input.h"
#include "texts/shown_text.h"

namespace qev::cli {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// What the reading takes from the controller's cache once it connected.
void TakeCache(TConnection& Session, THealthReading& Reading) {
  TQEVControl& control = Session.Control();
  const TClockReading clock = control.GetClockReading();
  // Dates the reading back to when the clock was read: with an age of 1500 ms, ReadAt is 1.5 s
  // before now. NextSwitchAt counts from this moment.
  Reading.ReadAt = system_clock::now() - milliseconds(clock.AgeMs);
  Reading.DeviceClock = clock.Time;
  Reading.Clock = ClockJson(Session, Reading.ClockLine);
  Reading.Drift = ClockDifference(clock.PcTime, clock.Time);
  Reading.DeviceName = PrintableText(control.GetDeviceName());
  Reading.UsbSerial = SystemPortInfo(control.GetPortName()).SerialNumber;
  Reading.Status = control.GetDeviceStatus();
  Reading.Settings = DeviceSettings(Session);
  std::array<TScheduleDay, 7> week;
  control.GetOnOffTimes(week);
  // Needs DeviceClock, Status and Grace already filled: the first two are set above, Grace by
  // ReadHealth before the call.
  Reading.Schedule =
      ScheduleExpectation(week, Reading.DeviceClock, Reading.Status.WorkMode, Reading.Grace);
  // Stays true when the television request fails later, so HealthJson still gives the controller's
  // own values beside the error.
  Reading.Read = true;
}

double UnixSeconds(system_clock::time_point Time) {
  return static_cast<double>(duration_cast<milliseconds>(Time.time_since_epoch()).count()) / 1000.0;
}

std::string UtcText(system_clock::time_point Time) {
  const std::time_t t = system_clock::to_time_t(Time);
  std::tm tm{};
#ifdef _WIN32
  // The two functions take their arguments in opposite order: Microsoft's gmtime_s has the result
  // first, gmtime_r the source time first.
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Without Seconds, the seconds appear only when they are not zero: 7:30:00 gives "07:30", 7:30:15
// gives "07:30:15".
std::string ClockOf(const TSwitchingTime& T, bool Seconds) {
  char text[16];
  if (Seconds || T.Second != 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", T.Hour, T.Minute, T.Second);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", T.Hour, T.Minute);
  }
  return text;
}

// Adds the controller's remaining seconds to the PC time of the reading, so a wrong controller
// clock does not shift the result. With the PC at 12:00:00, the controller at 12:00:05 and a
// switch at 12:01:00, 55 s remain and the answer is 12:00:55 PC time.
std::optional<system_clock::time_point> NextSwitchAt(const THealthReading& Reading) {
  if (!Reading.Schedule.Next) return std::nullopt;
  return Reading.ReadAt + seconds(Reading.Schedule.Next->Seconds);
}

// SecondsKey gives the distance its direction: "seconds_ago" for the last switch, "seconds_until"
// for the next. Without a time the result is JSON null.
TJson SwitchJson(const std::optional<TSwitchingTime>& Time, const char* SecondsKey) {
  if (!Time) return nullptr;
  return TJson{{"day", kDayKeys[Time->Day]},
               {"time", ClockOf(*Time, true)},
               {"to", Time->On ? "on" : "off"},
               {SecondsKey, Time->Seconds}};
}

// A null result means that the week expects nothing; KeyOrNull turns it into JSON null.
const char* ExpectedKey(TTvExpected Expected) {
  switch (Expected) {
    case TTvExpected::On:
      return "on";
    case TTvExpected::Off:
      return "off";
    case TTvExpected::Nothing:
      break;
  }
  return nullptr;
}

const char* NoExpectationKey(TNoExpectation Why) {
  switch (Why) {
    case TNoExpectation::EmptyWeek:
      return "empty_week";
    case TNoExpectation::CommandMode:
      return "command_mode";
    case TNoExpectation::ClockNotValid:
      return "clock_not_valid";
    case TNoExpectation::None:
      break;
  }
  return nullptr;
}

const char* VerdictKey(TTvVerdict Verdict) {
  switch (Verdict) {
    case TTvVerdict::Healthy:
      return "healthy";
    case TTvVerdict::Mismatch:
      return "mismatch";
    case TTvVerdict::NoAnswer:
      return "tv_no_answer";
    case TTvVerdict::NotRead:
      break;
  }
  return "not_read";
}

// Tests the pointer first, so that a null one is never handed to TJson as text.
TJson KeyOrNull(const char* Key) { return Key == nullptr ? TJson(nullptr) : TJson(Key); }

// The schedule's part of the line: what the week says, or why it says nothing.
std::string ScheduleWords(const THealthReading& Reading) {
  const TTvSchedule& s = Reading.Schedule;
  switch (s.Why) {
    case TNoExpectation::EmptyWeek:
      return "no switching time in the week";
    case TNoExpectation::CommandMode:
      return "command mode: the player switches the television";
    case TNoExpectation::ClockNotValid:
      return "the controller's clock names no day: nothing to compare";
    case TNoExpectation::None:
      break;
  }
  // Relies on Last holding a value whenever Why is None.
  const TSwitchingTime& last = *s.Last;
  // The weekday alone is not enough in a weekly schedule. If the only switch is Monday 12:00 and
  // it is now Monday 10:00, the last one was 597600 s ago, so the day is named although it
  // matches.
  const bool today = last.Day == Reading.DeviceClock.DayOfWeek && last.Seconds < 86400;
  std::string words = std::string("schedule says ") + (last.On ? "on" : "off") + " since " +
                      (today ? "" : std::string(kDayKeys[last.Day]) + " ") + ClockOf(last, false);
  if (s.InGrace) {
    words += " (within the " + std::to_string(Reading.Grace.count()) + " s grace)";
  }
  return words;
}

std::string ClockWords(const THealthReading& Reading) {
  if (!Reading.Drift) return "controller clock not valid";
  // Whole seconds toward zero, as status gives the drift.
  const auto drift = duration_cast<seconds>(*Reading.Drift).count();
  // The sign is written apart from the amount, so zero also gets one: -2500 ms gives "-2 s", -900
  // ms gives "+0 s".
  return std::string("controller clock ") + (drift < 0 ? "-" : "+") +
         std::to_string(drift < 0 ? -drift : drift) + " s";
}

// One sample line: the name, its labels (the port first), the value.
class TMetrics {
 public:
  explicit TMetrics(const std::string& Port) : FPort(MetricLabelValue(Port)) {}

  // Call it once for each metric name and before its samples, as the Prometheus text format wants
  // HELP and TYPE ahead of them.
  void Family(const char* Name, const char* Help) {
    FText += std::string("# HELP ") + Name + " " + Help + "\n# TYPE " + Name + " gauge\n";
  }
  // Labels is empty or made of Label results, whose leading comma continues the list after the
  // port. It goes in as it is, so its values must already be escaped.
  void Sample(const char* Name, const std::string& Labels, const std::string& Value) {
    FText += std::string(Name) + "{port=\"" + FPort + "\"" + Labels + "} " + Value + "\n";
  }
  void Sample(const char* Name, double Value, const std::string& Labels = {}) {
    char text[32];
    // Three decimals keep milliseconds. The trimming below stops at the point, so the zeros of a
    // whole number survive: 10 becomes "10.000", then "10.", then "10".
    std::snprintf(text, sizeof text, "%.3f", Value);
    std::string value = text;
    // Whole numbers without their zeros.
    while (value.back() == '0') value.pop_back();
    if (value.back() == '.') value.pop_back();
    Sample(Name, Labels, value);
  }
  void One(const char* Name, const char* Help, double Value) {
    Family(Name, Help);
    Sample(Name, Value);
  }
  static std::string Label(const char* Name, const std::string& Value) {
    return std::string(",") + Name + "=\"" + MetricLabelValue(Value) + "\"";
  }
  const std::string& Text() const { return FText; }

 private:
  std::string FPort;
  std::string FText;
};

void TelevisionMetrics(const THealthReading& Reading, TMetrics& M) {
  M.Family("qev_tv_state",
           "The television's power state as the controller reports it: 1 for the current one.");
  const std::pair<const char*, std::int32_t> states[] = {{"on", tvOn},
                                                         {"off", tvOff},
                                                         {"switching_on", tvSwitchingOn},
                                                         {"switching_off", tvSwitchingOff},
                                                         {"no_answer", tvNoAnswer}};
  // Writes a sample for each listed state, so a state that ends drops to 0 instead of vanishing. A
  // value outside the list leaves them all at 0.
  for (const auto& [key, state] : states) {
    M.Sample("qev_tv_state", Reading.TvState == state ? 1 : 0, TMetrics::Label("state", key));
  }
  // Left out when nothing is expected, since a 0 would claim that the television should be off.
  if (Reading.Schedule.Expected != TTvExpected::Nothing) {
    M.One("qev_tv_expected_on",
          "1 when the controller's week has switched the television on, 0 when off.",
          Reading.Schedule.Expected == TTvExpected::On ? 1 : 0);
  }
  M.One("qev_tv_schedule_mismatch",
        "1 when the television is not in its scheduled state after the grace time.",
        Reading.Verdict == TTvVerdict::Mismatch ? 1 : 0);
  if (const auto next = NextSwitchAt(Reading)) {
    M.One("qev_next_switch_timestamp_seconds",
          "When the controller's week switches the television next, in seconds since the epoch.",
          UnixSeconds(*next));
  }
}

}  // namespace

// A failure outranks the verdict. A mismatch and a silent television share one code; the verdict
// key in the JSON tells them apart.
int THealthReading::ExitCode() const {
  if (Failure) return Failure->Code;
  switch (Verdict) {
    case TTvVerdict::Healthy:
      return kExitDone;
    case TTvVerdict::Mismatch:
    case TTvVerdict::NoAnswer:
      return kExitTelevision;
    case TTvVerdict::NotRead:
      break;
  }
  return kExitNoAnswer;
}

THealthReading ReadHealth(TConnection* Session, const std::optional<TFailure>& ConnectFailure,
                          const THealthOptions& Options) {
  THealthReading reading;
  reading.Port = Options.Port;
  reading.Grace = Options.Grace;
  // Gives a failed reading a time too; TakeCache replaces it with the time of the clock reading.
  reading.ReadAt = system_clock::now();
  if (Session != nullptr && reading.Port.empty()) reading.Port = Session->PortName();
  reading.Name = Options.Name.empty() ? reading.Port : Options.Name;
  if (ConnectFailure || Session == nullptr) {
    reading.Failure =
        ConnectFailure.value_or(TFailure{kExitNoAnswer, "not connected", "no_answer"});
    return reading;
  }
  // Runs before the television request, so that a failure there does not lose the controller's
  // values.
  TakeCache(*Session, reading);
  TQEVControl& control = Session->Control();
  const std::uint32_t connection = control.GetConnectionCount();
  // Declared outside the lambda because its Id is needed after Run has returned. An untaken ticket
  // makes Run report a refusal.
  TTicket ticket;
  if (auto failure = Session->Run("tv status", [&] {
        ticket = control.RequestTvPowerState(connection);
        return ticket.Taken();
      })) {
    reading.Failure = *failure;
    // Run leaves Reason empty for a refusal or a time-out; it is filled in here for the JSON and
    // the qev_read_error label.
    if (failure->Code == kExitNoAnswer) reading.Failure->Reason = "no_answer";
    return reading;
  }
  // Run succeeding means only that the worker has finished the request; the outcome tells whether
  // it got its answer.
  if (control.GetOutcome(ticket.Id) != erStored) {
    reading.Failure = TFailure{
        kExitNoAnswer, "the controller did not answer the television status request", "no_answer"};
    return reading;
  }
  reading.TvState = control.GetTvPowerState();
  reading.Verdict = JudgeTv(reading.Schedule, reading.TvState);
  return reading;
}

TJson HealthJson(const THealthReading& Reading) {
  const bool read = Reading.Read;
  // The argument is built before the test, even for a reading that failed, so each expression
  // passed here must also work on default values.
  const auto value = [read](TJson Value) { return read ? std::move(Value) : TJson(nullptr); };
  // The television's fields need more than Read: the cache may be filled while the power state was
  // never obtained.
  const bool judged = read && Reading.Up();
  TJson error = nullptr;
  if (Reading.Failure) {
    error = TJson{{"exit_code", Reading.Failure->Code},
                  {"message", ShownInput(Reading.Failure->Message)},
                  {"reason", Reading.Failure->Reason}};
  }
  TJson next = SwitchJson(Reading.Schedule.Next, "seconds_until");
  // NextSwitchAt has a value exactly when Schedule.Next has one, so the timestamp is added to an
  // object and never to null.
  if (const auto at = NextSwitchAt(Reading)) next["timestamp"] = UnixSeconds(*at);
  return TJson{
      {"port", Reading.Port},
      {"name", Reading.Name},
      {"up", Reading.Up()},
      {"exit_code", Reading.ExitCode()},
      {"verdict", judged ? TJson(VerdictKey(Reading.Verdict)) : TJson(nullptr)},
      {"error", error},
      {"read_at", UtcText(Reading.ReadAt)},
      {"read_timestamp", UnixSeconds(Reading.ReadAt)},
      {"device_name", value(Reading.DeviceName)},
      {"usb_serial",
       read && !Reading.UsbSerial.empty() ? TJson(Reading.UsbSerial) : TJson(nullptr)},
      {"clock", value(Reading.Clock)},
      {"player", value(PlayerKey(Reading.Status.PlayerOn))},
      {"work_mode", value(WorkModeKey(Reading.Status.WorkMode))},
      {"cec", value(CecJson(Reading.Settings.LogicalAddress, Reading.Settings.HdmiInput))},
      {"schedule", value(ProfileJson(Reading.Settings)["schedule"])},
      {"tv_power", judged ? TJson(TvPowerKey(Reading.TvState)) : TJson(nullptr)},
      {"grace_seconds", Reading.Grace.count()},
      {"expected", value(KeyOrNull(ExpectedKey(Reading.Schedule.Expected)))},
      {"no_expectation", value(KeyOrNull(NoExpectationKey(Reading.Schedule.Why)))},
      {"last_switch", value(SwitchJson(Reading.Schedule.Last, "seconds_ago"))},
      {"next_switch", value(next)},
      {"in_grace", value(Reading.Schedule.InGrace)},
      {"mismatch", judged ? TJson(Reading.Verdict == TTvVerdict::Mismatch) : TJson(nullptr)},
  };
}

std::string HealthLine(const THealthReading& Reading) {
  const std::string name = ShownInput(Reading.Name) + ": ";
  if (Reading.Failure) {
    const TFailure& f = *Reading.Failure;
    // Only these two codes get an introduction; other failures show their own message after the
    // name.
    if (f.Code == kExitPort) return name + "the port could not be opened (" + f.Message + ")";
    if (f.Code == kExitNoAnswer) return name + "the controller did not answer (" + f.Message + ")";
    return name + f.Message;
  }
  const std::string tv = Reading.TvState == tvNoAnswer ? "TV did not answer the controller"
                                                       : "TV " + TvPowerText(Reading.TvState);
  return name + tv + ", " + ScheduleWords(Reading) + "; " + ClockWords(Reading);
}

// Escapes in a single pass, so a backslash added before a quote is not doubled in turn.
std::string MetricLabelValue(const std::string& Value) {
  std::string escaped;
  for (const char c : ShownInput(Value)) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string HealthMetrics(const THealthReading& Reading) {
  TMetrics m(Reading.Port);
  m.One("qev_up", "1 when the controller answered the health reading, 0 when it did not.",
        Reading.Up() ? 1 : 0);
  if (Reading.Failure) {
    m.Family("qev_read_error",
             "Why the health reading failed: the port's open failure or the controller's silence.");
    m.Sample("qev_read_error", 1, TMetrics::Label("reason", Reading.Failure->Reason));
  }
  m.One("qev_read_timestamp_seconds",
        "When the health reading was taken, in seconds since the epoch.",
        UnixSeconds(Reading.ReadAt));
  // A failed reading ends here, with no clock or television samples that could pass for current
  // ones.
  if (!Reading.Up()) return m.Text();
  m.Family("qev_info", "The controller's identification: its device name and USB serial number.");
  m.Sample("qev_info", 1,
           TMetrics::Label("device", Reading.DeviceName) +
               TMetrics::Label("usb_serial", Reading.UsbSerial));
  // Any value above 1 is neither on nor off, so the metric is left out.
  if (Reading.Status.PlayerOn <= 1) {
    m.One("qev_player_on", "1 when the controller reports the player on, 0 when off.",
          Reading.Status.PlayerOn);
  }
  if (Reading.Drift) {
    m.One("qev_clock_drift_seconds", "The controller's clock minus the PC's, at the reading.",
          static_cast<double>(Reading.Drift->count()) / 1000.0);
  }
  TelevisionMetrics(Reading, m);
  return m.Text();
}

TOutcome HealthCommand(TConnection* Session, const std::optional<TFailure>& ConnectFailure,
                       const THealthOptions& Options) {
  const THealthReading reading = ReadHealth(Session, ConnectFailure, Options);
  // An interrupted run returns before anything is written, so an existing metrics file stays as it
  // was.
  if (reading.Failure && reading.Failure->Code == kExitInterrupted) return *reading.Failure;
  TReport report;
  report.Json = HealthJson(reading);
  report.Lines = {HealthLine(reading)};
  report.ErrorInJson = false;
  std::string problem;
  if (reading.Failure) {
    problem = reading.Failure->Message;
  } else if (reading.Verdict == TTvVerdict::Mismatch) {
    problem = "the television is not in its scheduled state";
  } else if (reading.Verdict == TTvVerdict::NoAnswer) {
    problem = "the television did not answer the controller";
  }
  // The failure goes along with the report instead of replacing it, so the JSON and the line are
  // kept beside the exit code.
  if (const int code = reading.ExitCode(); code != kExitDone) {
    report.Failure = TFailure{code, problem};
  }
  if (Options.Prometheus == "-") {
    report.Text = HealthMetrics(reading);
  } else if (!Options.Prometheus.empty()) {
    // Written for a failed reading too, so that qev_up 0 reaches the file.
    const TFileResult written = ReplaceFileWhole(Options.Prometheus, HealthMetrics(reading));
    if (!written.Ok) {
      // A failed write replaces the whole report, and its exit code takes the place of the
      // reading's own.
      return TFailure{kExitOutput,
                      ShownInput(Options.Prometheus) + ": cannot be written: " + written.Why};
    }
  }
  return report;
}

}  // namespace qev::cli
