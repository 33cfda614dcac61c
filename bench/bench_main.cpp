// qev-bench: every figure of the tool's cost against the floor that the protocol or the
// platform sets for it, printed as one table.
//
//   qev-bench [--quick] [--runs N] [--frames PROGRAM] [--qevctl PROGRAM]
//
// --quick makes every figure from a few samples, so that the run takes seconds; --frames names
// the frame benchmark program and --qevctl the qevctl measured (by default the ones built beside
// this one; another build's, to set its figures beside these).
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "bench_support.h"
#include "cli_figures.h"
#include "link_figures.h"
#include "window_figures.h"

namespace qev::bench {
namespace {

struct TOptions {
  bool Quick = false;
  int Runs = 50;
  std::string FramesProgram = QEV_FRAME_BENCH;
  std::string QevctlProgram = QEV_QEVCTL;
};

int Usage() {
  std::fprintf(stderr,
               "usage: qev-bench [--quick] [--runs N] [--frames PROGRAM] [--qevctl PROGRAM]\n");
  return 2;
}

// One row of the benchmark's CSV file, "name",iterations,real_time,cpu_time,time_unit,...: its
// name and its time per iteration, or nothing for a heading or a time not in ns.
std::optional<std::pair<std::string, double>> CsvNanoseconds(const std::string& Line) {
  if (Line.size() < 2 || Line[0] != '"') return std::nullopt;
  const std::size_t close = Line.find('"', 1);
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at <= Line.size()) {
    const std::size_t comma = Line.find(',', at);
    fields.push_back(Line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (fields.size() < 4 || fields[3] != "ns") return std::nullopt;
  return std::pair{Line.substr(1, close - 1), std::stod(fields[1])};
}

// The time per iteration of each benchmark in the CSV file at Path (the median of the
// repetitions when there are several).
std::map<std::string, double> ReadFrameCsv(const char* Path) {
  std::map<std::string, double> ns;
  std::ifstream csv(Path);
  for (std::string line; std::getline(csv, line);) {
    auto row = CsvNanoseconds(line);
    if (!row) continue;
    std::string& name = row->first;
    // With repetitions the file holds only their mean, median, deviation and variation.
    if (name.ends_with("_median")) {
      name.resize(name.size() - std::string("_median").size());
    } else if (name.ends_with("_mean") || name.ends_with("_stddev") || name.ends_with("_cv")) {
      continue;
    }
    ns[name] = row->second;
  }
  return ns;
}

// Runs the frame benchmark program, its own report and context silenced, and reads the time per
// iteration of each benchmark from its CSV file.
std::map<std::string, double> RunFrameBenchmarks(const TOptions& Options) {
  std::map<std::string, double> ns;
  char path[] = "/tmp/qev-bench-frames-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return ns;
  close(fd);
  const std::string out = std::string("--benchmark_out=") + path;
  const std::string minTime =
      std::string("--benchmark_min_time=") + (Options.Quick ? "0.01" : "0.2");
  const std::string repetitions =
      std::string("--benchmark_repetitions=") + (Options.Quick ? "1" : "5");
  std::vector<std::string> args = {Options.FramesProgram,
                                   out,
                                   "--benchmark_out_format=csv",
                                   minTime,
                                   repetitions,
                                   "--benchmark_report_aggregates_only=true"};
  if (RunQuietly(args)) ns = ReadFrameCsv(path);
  std::remove(path);
  return ns;
}

// Makes one row for each pair of benchmarks, the work against a copy of the same frame. The
// benchmark program runs once for all the pairs, while the byte counts come from frames built in
// this process by the helpers that program also uses.
std::vector<TRow> FrameRows(const TOptions& Options) {
  const std::string kBuildCost =
      "an 8-byte payload and an 18-byte frame zeroed, then a byte loop with an escape test";
  const std::string kUnpackCost =
      "the copy, then a byte loop testing each byte for start, end and escape";
  const std::map<std::string, double> ns = RunFrameBenchmarks(Options);
  // Measured and Floor are keys into the map, spelled as the benchmark program registers them. A
  // renamed benchmark makes its row fail instead of showing a wrong figure.
  struct TPair {
    std::string Figure;
    std::string Measured;
    std::string Floor;
    std::int32_t Bytes;
    std::string Cost;  // where the time goes beyond the copy
  };
  const std::vector<TPair> pairs = {
      {"Building the ping request's frame", "BM_Build/ping", "BM_Copy/ping",
       static_cast<std::int32_t>(PingRequestFrame().size()), kBuildCost},
      {"Building a schedule write's frame", "BM_Build/schedule_write", "BM_Copy/schedule_write",
       static_cast<std::int32_t>(ScheduleWriteFrame().size()), kBuildCost},
      {"Unpacking the ping reply", "BM_Unpack/ping_reply", "BM_Copy/ping_reply",
       static_cast<std::int32_t>(PingReplyFrame().size()), kUnpackCost},
      {"Unpacking a clock reply", "BM_Unpack/clock_reply", "BM_Copy/clock_reply",
       static_cast<std::int32_t>(ClockReplyFrame().size()), kUnpackCost},
  };
  std::vector<TRow> rows;
  for (const TPair& p : pairs) {
    TRow r;
    r.Figure = p.Figure + " (" + std::to_string(p.Bytes) + " bytes) vs memcpy";
    r.Unit = "ns";
    const auto measured = ns.find(p.Measured);
    const auto floor = ns.find(p.Floor);
    // Both figures are needed, since a time without its floor gives no ratio.
    r.Failed = measured == ns.end() || floor == ns.end();
    if (!r.Failed) {
      r.Median = measured->second;
      r.Floor = floor->second;
    }
    // Sets the nanoseconds beside the wire time at ten bits a byte: a frame of 8 bytes takes 8 *
    // 10 * 1000 / 38400 = 2.08 ms. For a failed row the text is made from a median of 0 and then
    // discarded.
    char gap[256];
    std::snprintf(gap, sizeof(gap), "%s; %.0f ns against the frame's %.2f ms on the line",
                  p.Cost.c_str(), r.Median, p.Bytes * 10.0 * 1000.0 / 38400.0);
    r.Gap = r.Failed ? "the frame benchmark program gave no figure" : gap;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace
}  // namespace qev::bench

int main(int argc, char* argv[]) {
  using namespace qev::bench;
  // Headless unless told otherwise: the window is measured, not looked at.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc >= 3 && std::string(argv[1]) == "--child-start") return RunStartUp(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--child-window") {
    QApplication application(argc, argv);
    return RunConnectedWindow();
  }
  if (argc == 2 && (std::string(argv[1]) == "--child-empty-window" ||
                    std::string(argv[1]) == "--child-text-window")) {
    QApplication application(argc, argv);
    return RunEmptyWindow(std::string(argv[1]) == "--child-text-window");
  }

  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      options.Quick = true;
    } else if (a == "--runs" && i + 1 < argc) {
      options.Runs = std::atoi(argv[++i]);
      if (options.Runs < 1) return Usage();
    } else if (a == "--frames" && i + 1 < argc) {
      options.FramesProgram = argv[++i];
    } else if (a == "--qevctl" && i + 1 < argc) {
      options.QevctlProgram = argv[++i];
    } else {
      return Usage();
    }
  }

  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  TLinkOptions link;
  TWindowOptions window;
  if (options.Quick) {
    link.Runs = 3;
    link.ChainRuns = 2;
    link.SilentBeforeDevice = {0, 1};
    link.SilentWithoutDevice = {1};
    link.SearchRuns = 1;
    window.StretchMs = 1500;  // holds at least one tick of the window's 1 s timer
    window.BusyMs = 500;
  } else {
    link.Runs = options.Runs;
  }

  std::vector<TRow> rows;
  auto add = [&rows](std::vector<TRow> More) { rows.insert(rows.end(), More.begin(), More.end()); };
  std::fprintf(stderr, "qev-bench: transactions, connection chain, search, hand-over...\n");
  add(MeasureLink(link));
  std::fprintf(stderr, "qev-bench: qevctl runs...\n");
  TCliOptions cli;
  cli.Runs = options.Quick ? 2 : 10;
  cli.Program = options.QevctlProgram;
  add(MeasureCli(cli, rows));
  std::fprintf(stderr, "qev-bench: idle cost and refresh ticks of the window...\n");
  add(MeasureWindow(window));
  add(MeasureStoredEdit(options.Quick ? 2 : 20, rows));
  std::fprintf(stderr, "qev-bench: start-up of the window...\n");
  add(MeasureStartUp("/proc/self/exe", options.Quick ? 2 : 20, rows));
  std::fprintf(stderr, "qev-bench: peak memory...\n");
  add(MeasureMemory("/proc/self/exe"));
  std::fprintf(stderr, "qev-bench: frames...\n");
  add(FrameRows(options));

  std::printf("Machine: %s\n", MachineLine().c_str());
  std::printf(
      "Device: the simulator on a pseudo-terminal, replies paced at 38400 baud "
      "(10 bits a byte); the window on Qt's %s platform\n\n",
      QApplication::platformName().toUtf8().constData());
  PrintTable(rows);
  bool failed = false;
  for (const TRow& r : rows) failed = failed || r.Failed;
  return failed ? 1 : 0;
}
