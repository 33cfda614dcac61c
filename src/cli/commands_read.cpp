/*
 * Runs the commands that list ports, probe them and read the controller, and fills the JSON and
 * the plain lines of each report from the same values. Listing asks the system alone, while
 * probing opens one connection of its own per port. Status and export take the caller's session,
 * do not connect it themselves, and read what its control object holds. The write side shares the
 * clock, day and settings helpers, so a change to them alters how writes are compared and worded
 * too. LoadProfile is export's counterpart: it turns a file or standard input back into settings,
 * or into the reason for refusing it.
 */
#include <algorithm>
#include <cstdio>

#include "cli/clock_drift.h"
#include "cli/commands.h"
#include "cli/known_ports.h"
#include "cli/platform.h"
#include "cli/words.h"
#include "link/com_port.h"
#include "link/port_info.h"
#include "link/port_name.h"
#include "profile/shown_input.h"
#include "texts/shown_text.h"

namespace qev::cli {

namespace {

// Prints the fields as the device holds them, without checking ranges, so that ClockJson can show
// an invalid date too. The device's year carries no century: year 25, month 3 begins "2025-03".
std::string ClockTime(const TDeviceTime& T) {
  char text[32];
  std::snprintf(text, sizeof text, "20%.2d-%.2d-%.2dT%.2d:%.2d:%.2d", T.Year, T.Month, T.Day,
                T.Hour, T.Minute, T.Second);
  return text;
}

// Lower-case and zero-padded, so 0x403 becomes "0403". A 16-bit value never needs more than four
// digits, which fit the buffer with their terminator.
std::string Hex4(std::uint16_t Id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", Id);
  return text;
}

// Every field the system gave, null where it gave none, so that scripts find the same keys.
TJson PortJson(const std::string& Path, bool Skipped, const TPortInfo& Info) {
  const auto text = [](const std::string& Value) {
    return Value.empty() ? TJson(nullptr) : TJson(Value);
  };
  // Interface 0 is a real number, so only a negative one becomes null. The USB ids depend on
  // HasUsbIds, not on their own values.
  return TJson{{"path", Path},
               {"skipped", Skipped},
               {"description", text(PortDescriptionText(Info))},
               {"vendor_id", Info.HasUsbIds ? TJson(Hex4(Info.VendorId)) : TJson(nullptr)},
               {"product_id", Info.HasUsbIds ? TJson(Hex4(Info.ProductId)) : TJson(nullptr)},
               {"manufacturer", text(Info.Manufacturer)},
               {"product", text(Info.Product)},
               {"serial_number", text(Info.SerialNumber)},
               {"interface", Info.Interface >= 0 ? TJson(Info.Interface) : TJson(nullptr)},
               {"by_id", text(Info.ById)},
               {"friendly_name", text(Info.FriendlyName)}};
}

// Each time of the week that no day has, as the device holds it: a line each, "impossible" in
// the JSON, and a failure that names the days, since the device cannot keep to them.
void TellImpossibleTimes(TQEVControl& Control, TReport& Report) {
  std::array<TScheduleDay, 7> week;
  Control.GetOnOffTimes(week);
  TJson impossible = TJson::array();
  std::string days;
  for (const int day : kWeekOrder) {
    const TScheduleDay& record = week[static_cast<std::size_t>(day)];
    // A bit mask: one day can have a bad on time, a bad off time or both. With both it gets two
    // lines and two JSON entries, but its name goes into the failure once.
    const std::uint8_t parts = ImpossibleTimes(record);
    if (parts == 0) continue;
    const std::string key = kDayKeys[static_cast<std::size_t>(day)];
    const TDayTimes times = DayFromRecord(record);
    for (const bool on : {true, false}) {
      if ((parts & (on ? kImpossibleOn : kImpossibleOff)) == 0) continue;
      const std::string time = TimeText(on ? times.On : times.Off);
      Report.Lines.push_back(ImpossibleTimeText(key, on, time));
      impossible.push_back(TJson{{"item", key}, {"time", on ? "on" : "off"}, {"value", time}});
    }
    days += (days.empty() ? "" : ", ") + key;
  }
  // Without a bad time the report stays untouched, so the "impossible" key is absent rather than
  // an empty array.
  if (days.empty()) return;
  Report.Json["impossible"] = impossible;
  Report.Failure =
      TFailure{kExitNoAnswer, "the device holds times no day has: " + days +
                                  " (set-day, set-week or apply writes a time over them)"};
}

}  // namespace

// One entry per port, in the search's order, with what the system knows about it.
TOutcome PortsCommand() {
  TReport report;
  report.Json["ports"] = TJson::array();
  const auto& skipped = SearchSkippedPorts();
  // The machine's places, which a test replaces with its own (QEV_SYS_ROOT, QEV_DEV_ROOT).
  const TKnownPorts machine;
  // Ports that the search skips are still listed, marked as skipped in both the JSON and the line.
  for (const auto& [name, path] : machine.Listed()) {
    const bool skip =
        std::find(skipped.begin(), skipped.end(), PortPathPrefix + name) != skipped.end();
    const TPortInfo info = machine.Describe(path);
    // As the window shows it, and as --port takes it: "COM3" on Windows.
    const std::string shown = ShownPortName(path);
    report.Json["ports"].push_back(PortJson(shown, skip, info));
    const std::string description = PortDescriptionText(info);
    report.Lines.push_back(shown + (description.empty() ? "" : "  " + description) +
                           (skip ? " (skipped by the search)" : ""));
  }
  if (report.Lines.empty()) report.Lines.push_back("no serial ports");
  return report;
}

// Works through two lists that share one index: refusals[i] tells whether ports[i] may be opened.
// One port's failure becomes its entry and the loop goes on; only an interruption ends the command
// early, and the entries gathered so far are then not returned.
TOutcome ProbePortsCommand(const std::vector<std::string>& Ports,
                           const TConnectionOptions& Options) {
  std::vector<std::string> ports = Ports;
  // Ports nobody named are probed as the search probes them: one that another program has open
  // or locked is left alone, never opened, so that a GPS or a modem beside the controller gets
  // no byte. A port the user names is tried whatever holds it.
  std::vector<TOpenError> refusals(ports.size());
  if (ports.empty()) {
    const auto& skipped = SearchSkippedPorts();
    // The machine's places, which a test replaces with its own (QEV_SYS_ROOT, QEV_DEV_ROOT).
    const TKnownPorts machine;
    std::vector<std::string> paths;
    for (const auto& [name, path] : machine.Listed()) {
      if (std::find(skipped.begin(), skipped.end(), PortPathPrefix + name) == skipped.end()) {
        // The two pushes stay paired, because the refusals computed from paths are looked up later
        // by the index in ports. The shown name is for the user and the connection options, the
        // path for the check.
        ports.push_back(ShownPortName(path));
        paths.push_back(path);
      }
    }
    refusals = RefusalsBeforeOpen(paths, TOpenMode::Probe);
  }
  TReport report;
  report.Json["ports"] = TJson::array();
  bool answered = false;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string& port = ports[i];
    if (Interrupted()) return TFailure{kExitInterrupted, "interrupted"};
    // A refused port gets an entry with the same keys as one that was tried, and no connection is
    // made for it.
    if (refusals[i].Kind != TOpenFailure::None) {
      const std::string why = "it " + PortRefusalText(refusals[i]);
      report.Json["ports"].push_back(
          TJson{{"port", port},
                {"answers", false},
                {"device_name", nullptr},
                {"usb_serial", nullptr},
                {"problem",
                 {{"exit_code", kExitPort}, {"message", ShownInput(why)}, {"reason", "skipped"}}}});
      report.Lines.push_back(ShownInput(port) + "  skipped: " + why);
      continue;
    }
    // A fresh copy for each port, so that only the port name differs between attempts.
    TConnectionOptions options = Options;
    options.Port = port;
    TConnection session(options);
    const std::optional<TFailure> failure = session.Connect();
    TJson entry{{"port", port}, {"answers", !failure}};
    if (failure) {
      // An interruption says nothing about this port, so it ends the whole command instead of
      // being recorded as "no controller".
      if (failure->Code == kExitInterrupted) return *failure;
      entry["device_name"] = nullptr;
      entry["usb_serial"] = nullptr;
      entry["problem"] = TJson{{"exit_code", failure->Code},
                               {"message", ShownInput(failure->Message)},
                               {"reason", failure->Reason}};
      report.Lines.push_back(ShownInput(port) + "  no controller (" + failure->Message + ")");
    } else {
      const std::string name = PrintableText(session.Control().GetDeviceName());
      // Looked up by the port name the control object reports, not by the text the user gave.
      const std::string serial = SystemPortInfo(session.Control().GetPortName()).SerialNumber;
      entry["device_name"] = name;
      entry["usb_serial"] = serial.empty() ? TJson(nullptr) : TJson(serial);
      entry["problem"] = nullptr;
      report.Lines.push_back(ShownInput(port) + "  " + name);
      answered = true;
    }
    // Reached after a failed connection as well as a good one, so this session is stopped before
    // the next port is tried.
    session.Stop(kStopBound);
    report.Json["ports"].push_back(entry);
  }
  if (report.Lines.empty()) report.Lines.push_back("no serial ports to probe");
  // One answer is enough: if one of three ports answers, the report has no failure. With no ports
  // at all this fails too, beside the line that says there were none.
  if (!answered) {
    report.Failure = TFailure{kExitNoAnswer, "no port answered as a QEV CEC RTC controller"};
  }
  report.ErrorInJson = false;
  return report;
}

// The drift is the device's clock against the PC's at the moment the device gave its time, not
// when it is printed.
TJson ClockJson(TConnection& Session, std::string& Line) {
  // Both times come from a single reading; taking them from separate calls could pair times of
  // different moments.
  const TClockReading reading = Session.Control().GetClockReading();
  const TDeviceTime& clock = reading.Time;
  const std::optional<std::chrono::milliseconds> difference =
      ClockDifference(reading.PcTime, clock);
  // The bound keeps a day number that the device may hold wrongly from indexing past the seven
  // keys.
  const std::string day = clock.DayOfWeek < 7 ? kDayKeys[clock.DayOfWeek] : "?";
  TJson json{{"time", ClockTime(clock)}, {"day", day}, {"flag", clock.Flag7 == 1}};
  if (difference) {
    // The cast cuts towards zero, so -1500 ms is shown as -1 and 900 ms as 0. ClockDrifts gets the
    // uncut milliseconds, so its verdict does not depend on this loss.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*difference).count();
    json["drift_seconds"] = seconds;
    json["drifts"] = ClockDrifts(*difference);
    Line = ClockTime(clock) + " " + day + " (" + std::to_string(seconds) + " s from the PC clock" +
           (ClockDrifts(*difference) ? ", drifts" : "") + ")";
  } else {
    // SyncTimeCommand relies on this pair: a null drift is not an integer, so its threshold never
    // skips the sync, and "drifts" being true after a sync makes that sync fail.
    json["drift_seconds"] = nullptr;
    json["drifts"] = true;
    Line = ClockTime(clock) + " " + day + " (not a valid date and time)";
  }
  return json;
}

// Day indexes the key table without a check, so callers must pass 0 to 6.
std::string DayLine(int Day, const TDayTimes& Times) {
  return std::string(kDayKeys[static_cast<std::size_t>(Day)]) + ": on " + TimeOrNoneText(Times.On) +
         ", off " + TimeOrNoneText(Times.Off);
}

// Sends no request through Session.Run, so the result is only as fresh as the control object's
// last read. After a write, the caller must first know that the read-back arrived, or connect
// again, as ReadBack does.
TSettings DeviceSettings(TConnection& Session) {
  std::array<TScheduleDay, 7> week;
  Session.Control().GetOnOffTimes(week);
  return SettingsFromDevice(Session.Control().GetCecParams(), week);
}

TOutcome StatusCommand(TConnection& Session) {
  TQEVControl& control = Session.Control();
  TReport report;
  std::string clockLine;
  const TDeviceStatus status = control.GetDeviceStatus();
  const TSettings settings = DeviceSettings(Session);
  const std::string name = PrintableText(control.GetDeviceName());
  report.Json = TJson{{"port", Session.PortName()},
                      {"device_name", name},
                      {"clock", ClockJson(Session, clockLine)},
                      {"player", PlayerKey(status.PlayerOn)},
                      {"work_mode", WorkModeKey(status.WorkMode)},
                      {"cec", CecJson(settings.LogicalAddress, settings.HdmiInput)},
                      {"schedule", ProfileJson(settings)["schedule"]}};
  // Must follow the JSON above, since building that is what fills clockLine.
  report.Lines = {"port: " + ShownInput(Session.PortName()),
                  "device: " + name,
                  "clock: " + clockLine,
                  "player: " + PlayerKey(status.PlayerOn),
                  "work mode: " + WorkModeKey(status.WorkMode),
                  "CEC logical address: " + AddressText(settings.LogicalAddress),
                  "HDMI input: " + std::to_string(settings.HdmiInput)};
  for (const int day : kWeekOrder) {
    report.Lines.push_back(DayLine(day, settings.Days[static_cast<std::size_t>(day)]));
  }
  // Has to come last: it adds to the JSON and the lines, and the assignments above would wipe out
  // what it added.
  TellImpossibleTimes(control, report);
  return report;
}

TOutcome ExportCommand(TConnection& Session, const std::string& File) {
  const TSettings settings = DeviceSettings(Session);
  // What apply would refuse is not written: a profile that export writes, apply takes.
  const std::vector<TMisfit> misfits = ProfileMisfits(settings);
  if (!misfits.empty()) {
    std::string list;
    // Gathers every misfit before refusing, so that the user sees them all at once, separated by
    // semicolons.
    for (const TMisfit& misfit : misfits) list += (list.empty() ? "" : "; ") + misfit.Text;
    return TFailure{kExitNoAnswer, "the device holds values that a profile cannot hold, so " +
                                       std::string("nothing was exported: ") + list};
  }
  const TJson profile = ProfileJson(settings);
  TReport report;
  // For standard output the profile is the whole JSON document, without the "file" and "profile"
  // wrapper used below, so the output can be loaded as a profile itself.
  if (File.empty() || File == "-") {
    report.Json = profile;
    report.Lines = {profile.dump(2)};
    return report;
  }
  const TFileResult written = WriteOutputFile(File, profile.dump(2) + '\n');
  if (!written.Ok)
    return TFailure{kExitOutput, ShownInput(File) + ": cannot be written: " + written.Why};
  report.Json = TJson{{"file", File}, {"profile", profile}};
  report.Lines = {"profile written to " + ShownInput(File)};
  return report;
}

std::variant<TSettings, TFailure> LoadProfile(const std::string& File) {
  const std::string shown = File == "-" ? "standard input" : ShownInput(File);
  const TFileResult read = ReadInputFile(File, kProfileSizeLimit);
  // Tested before Ok, so that an interruption keeps its own exit code and is not reported as an
  // unreadable file.
  if (read.Interrupted) return TFailure{kExitInterrupted, "interrupted"};
  if (!read.Ok) return TFailure{kExitUsage, shown + ": cannot be read: " + read.Why};
  std::variant<TSettings, TProfileError> profile = ReadProfile(read.Text);
  if (const auto* error = std::get_if<TProfileError>(&profile)) {
    // An error tied to a key reads "file: key: reason"; one without a key leaves the middle part
    // out.
    return TFailure{kExitUsage,
                    shown + ": " + (error->Key.empty() ? "" : error->Key + ": ") + error->What};
  }
  return std::get<TSettings>(profile);
}

std::string AddressText(int LogicalAddress) {
  // Keeps the index inside the sixteen hex digits. A value out of range is still shown, in decimal
  // alone: -1 gives "-1", while 10 gives "10 (A)".
  if (LogicalAddress < 0 || LogicalAddress > kMaxLogicalAddress) {
    return std::to_string(LogicalAddress);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::to_string(LogicalAddress) + " (" + kHex[LogicalAddress] + ")";
}

}  // namespace qev::cli
