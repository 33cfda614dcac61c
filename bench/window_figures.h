#pragma once

#include <vector>

#include "bench_support.h"

namespace qev::bench {

struct TWindowOptions {
  int StretchMs = 8000;  // each quiet stretch over which CPU time is taken
  int BusyMs = 4000;     // ticks sampled while the worker is kept busy
};

// The window on Qt's offscreen platform against the paced simulator: CPU time of the worker and
// of the window's thread over quiet stretches, and the cost of one refresh tick. Needs a
// QApplication.
std::vector<TRow> MeasureWindow(const TWindowOptions& Options);

// Peak memory of the window program connected to the simulator, against an empty window of the
// same toolkit (and, for the record, a text window); each in a fresh process started from this
// program's own file.
std::vector<TRow> MeasureMemory(const char* Self);

// The programs that MeasureMemory starts: the window connected to the simulator for a few
// ticks, and an empty main window, or one with a label and an editable combo box in the
// window's font. Each needs a QApplication and returns an exit code.
int RunConnectedWindow();
int RunEmptyWindow(bool WithText);

// The start-up of a fresh process, alternating runs: qev-config itself with the paced
// simulator's port until its first frame is painted, and then until its status panel says it
// is connected; against an empty main window of the same size started from Self and painted
// the same way, and for the connection the empty window plus the connection chain's floor and
// gap floor taken from Link.
std::vector<TRow> MeasureStartUp(const char* Self, int Runs, const std::vector<TRow>& Link);

// A day's time typed into the connected window and left, until the window shows the device's
// stored value in the field: against the floors of the day's write and read-back in Link.
std::vector<TRow> MeasureStoredEdit(int Runs, const std::vector<TRow>& Link);

// The program that MeasureStartUp starts from Self, with its own argument "empty".
// Each prints the steady clock's nanoseconds at the events it reports, needs a QApplication and
// returns an exit code.
int RunStartUp(int argc, char* argv[]);

}  // namespace qev::bench
