#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qev::sim {
class TDeviceSimulator;
}  // namespace qev::sim

namespace qev::bench {

using TSteady = std::chrono::steady_clock;

// The simulator's replies paced at the line's 38400 baud, as every figure against it is taken.
void PaceReplies(sim::TDeviceSimulator& Device);

// Milliseconds between two instants, as a fraction.
double Ms(TSteady::duration Elapsed);

// One line of the table: a figure as measured, the floor that the protocol or the platform
// sets for it, and what is left between them. Worst is empty for single figures.
struct TRow {
  std::string Figure;
  std::string Unit;  // "ms", "µs", "ns", "% core", "MiB"
  double Median = 0;
  std::optional<double> Worst;
  double Floor = 0;
  std::optional<double> WorstFloor;  // a floor of its own for the worst, when it has one
  // The gap floor (the table's "Old floor"): the same exchanges with the 50 ms quiet gap after
  // each reply and a 10 ms look into the mailbox for each post.
  std::optional<double> OldFloor;
  std::string Gap;  // one line on what holds the figure away from its floor; empty when close
  bool Failed = false;
};

struct TSamples {
  std::vector<double> Values;
  double Median() const;
  double Worst() const;
  bool Empty() const { return Values.empty(); }
};

// The host, for the heading of the table: cores, processor model, kernel release.
std::string MachineLine();

// Prints the rows as one Markdown table.
void PrintTable(const std::vector<TRow>& Rows);

// Runs a program (Args[0], then its arguments) with its output discarded and waits for it;
// true when it exited with code 0.
bool RunQuietly(std::vector<std::string> Args);

// Threads of this process, by their kernel id.
std::vector<pid_t> ThreadIds();
// The name the kernel keeps for a thread of this process.
std::string ThreadName(pid_t Tid);
// Voluntary context switches of a thread of this process so far.
std::uint64_t ThreadWakeups(pid_t Tid);
// CPU time used so far by a thread of this process, in milliseconds; empty once it has ended.
std::optional<double> ThreadCpuMs(pid_t Tid);
// The calling thread's kernel id.
pid_t CurrentThreadId();

}  // namespace qev::bench
