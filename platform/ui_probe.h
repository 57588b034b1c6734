#pragma once
// An opt-in probe of the interface thread's responsiveness, for measuring the desktop program
// from outside (bench/ui_responsiveness.sh). Off unless the environment variable
// VANDREL_UI_PROBE names a file; then the program writes a timeline to that file as it runs,
// one record a line, times in milliseconds (three decimals) since the probe started; CPU is
// the processor time the interface thread has used so far, in milliseconds, so that the
// difference of two records tells the thread's own work from its waiting for a processor
// (on a busy machine a stall may be mostly the latter):
//
//   start NS              the probe's start on the monotonic clock, in nanoseconds (first record;
//                         for lining the timeline up with a profiler's)
//   gap T MS OWN          the interface thread served no 10 ms timer tick for MS ms, ending at
//                         T, and used the processor for OWN ms of them (only gaps over 15 ms
//                         are written)
//   input T CPU KIND      a key press (KIND "key:<text>"), wheel turn ("wheel") or mouse
//                         button press, move with a button held or release ("press", "drag",
//                         "release") reached a widget
//   line T TEXT           a line was noted (the activity log's lines, as the program adds them)
//   paint START END CPU NAME  the widget NAME painted from START to END (CPU at the end)
//   widget NAME X Y W H   where a named widget of a shown window lies on the screen (written
//                         for every named visible widget when a window is first shown)
//   mark T WHAT           a step of the program the benchmark waits for or times ("band-choice-
//                         closed", "class-table-shown", "class-table-sorted", "class-header
//                         X Y W H I:X:W ...": the class table's header and its sections
//                         on the screen, written whenever they move)
//   max-gap MS            the longest gap of the whole run (written at exit)
//
// Nothing of this runs, and nothing is checked per event, without the variable.
#include <QString>
#include <chrono>

namespace vandrel::platform {

using ProbeClock = std::chrono::steady_clock;

// Starts the probe when VANDREL_UI_PROBE is set and not empty, on the running QApplication;
// the file is replaced. Returns whether the probe runs (false also when the file cannot be
// made, after saying so on standard error).
bool startUiProbe();
// Whether the probe runs.
bool uiProbeRunning();
// Adds a "line" record; nothing while the probe is off.
void noteUiLine(const QString& text);
// Adds a "mark" record; nothing while the probe is off.
void noteUiMark(const QString& what);
// Adds a "paint" record; nothing while the probe is off.
void noteUiPaint(const QString& name, ProbeClock::time_point start, ProbeClock::time_point end);

}  // namespace vandrel::platform
