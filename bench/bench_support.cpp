/*
 * Measuring and reporting helpers for the benchmarks, built on Linux's /proc, its per-thread
 * clocks and posix_spawn. Timings gathered in a TSamples are reduced to a median and a worst
 * value, which callers put into TRow records; PrintTable then formats those through Number and
 * Ratio. The thread readers take a kernel thread id, as ThreadIds and CurrentThreadId return it,
 * and give running totals, so the cost of a stretch of time is the difference between two
 * readings. The functions here share no state of their own.
 */
#include "bench_support.h"

#include "sim/device_simulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace qev::bench {

// Starts from a default TFaults, so pacing is the one setting that differs from the defaults.
void PaceReplies(sim::TDeviceSimulator& Device) {
  sim::TFaults paced;
  paced.Paced = true;
  Device.SetFaults(paced);
}

double Ms(TSteady::duration Elapsed) {
  return std::chrono::duration<double, std::milli>(Elapsed).count();
}

// Sorts a copy, so Values keeps the order of the runs. An even count averages the middle two: 4,
// 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5. No samples give 0, which PrintTable treats as no
// figure in a failed row.
double TSamples::Median() const {
  if (Values.empty()) return 0;
  std::vector<double> sorted = Values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double TSamples::Worst() const {
  return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end());
}

std::string MachineLine() {
  std::string model = "unknown processor";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) model = line.substr(line.find_first_not_of(' ', colon + 1));
      break;
    }
  }
  utsname host{};
  uname(&host);
  std::ostringstream out;
  out << "nproc " << std::thread::hardware_concurrency() << ", " << model << ", kernel "
      << host.sysname << " " << host.release << " " << host.machine;
  return out.str();
}

namespace {

// Units not listed, such as "ms", get two decimals.
int Decimals(const std::string& Unit) {
  if (Unit == "% core") return 3;
  if (Unit == "ns") return 1;
  if (Unit == "MiB") return 1;
  return 2;
}

std::string Number(double Value, const std::string& Unit) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f %s", Decimals(Unit), Value, Unit.c_str());
  return text;
}

std::string Ratio(double Value, double Floor) {
  // A floor of zero or less has no meaningful ratio, so a dash stands in for the division.
  if (Floor <= 0) return "–";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", Value / Floor);
  return text;
}

}  // namespace

void PrintTable(const std::vector<TRow>& Rows) {
  std::printf(
      "| Figure | Median | Worst | Floor | Ratio | Worst ratio | Old floor | What is left |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---|\n");
  for (const TRow& r : Rows) {
    const std::string old = r.OldFloor ? Number(*r.OldFloor, r.Unit) : "";
    // A failed row with figures (a run that did more than it needs) shows them, with why.
    if (r.Failed && (r.Median <= 0 || r.Floor <= 0)) {
      std::printf("| %s | failed | | %s | | | %s | %s |\n", r.Figure.c_str(),
                  Number(r.Floor, r.Unit).c_str(), old.c_str(), r.Gap.c_str());
      continue;
    }
    std::string floor = Number(r.Floor, r.Unit);
    if (r.WorstFloor) floor += " / " + Number(*r.WorstFloor, r.Unit);
    // The worst is set against its own floor when it has one: a worst of 12 with floors of 5 and 8
    // gives 1.50, not 2.40.
    const double worstFloor = r.WorstFloor.value_or(r.Floor);
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.Figure.c_str(),
                Number(r.Median, r.Unit).c_str(), r.Worst ? Number(*r.Worst, r.Unit).c_str() : "",
                floor.c_str(), Ratio(r.Median, r.Floor).c_str(),
                r.Worst ? Ratio(*r.Worst, worstFloor).c_str() : "", old.c_str(),
                (r.Failed ? "failed: " + r.Gap : r.Gap).c_str());
  }
  std::fflush(stdout);
}

std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> ids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and "..", which would make std::stol throw.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    ids.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string ThreadName(pid_t Tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(Tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Gives 0 as well when the status file cannot be read, for instance once the thread has ended.
std::uint64_t ThreadWakeups(pid_t Tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(Tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The match must be at the start of the line, because "nonvoluntary_ctxt_switches:" contains
    // the same text.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::stoull(line.substr(line.find(':') + 1));
    }
  }
  return 0;
}

std::optional<double> ThreadCpuMs(pid_t Tid) {
  // The kernel names the scheduler CPU clock of one thread by the clock id ~tid << 3 | 6 (the
  // same id pthread_getcpuclockid gives); it counts in nanoseconds, where the tick counts of
  // /proc/<pid>/task/<tid>/stat count in hundredths of a second, too coarse for a thread that
  // sleeps nearly all the time.
  const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(Tid) << 3) | 6u);
  timespec ts{};
  if (clock_gettime(clock, &ts) == 0) {
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  std::ifstream stat("/proc/self/task/" + std::to_string(Tid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // Fields after the name in parentheses; utime and stime are fields 14 and 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // Counting starts at 3 because the name was field 2; the state letter comes first and is read
  // but never converted to a number.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  // With 100 ticks a second, 30 user and 20 system ticks make 500 ms.
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool RunQuietly(std::vector<std::string> Args) {
  std::vector<char*> argv;
  // The pointers lead into Args, this function's own copy, which outlives the spawn.
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so Args[0] must be a path to the program.
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The wait happens only after a successful start, and a child ended by a signal counts as
  // failed.
  return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace qev::bench
