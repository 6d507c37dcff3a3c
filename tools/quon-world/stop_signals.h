// SIGTERM, SIGHUP and SIGINT for a command that writes the world (clear, plant): held back
// while it works, so that a save under way is never cut short and leaves no temporary file,
// and taken at the points where stopping is clean.
#pragma once

// Blocks the three signals for the rest of the process; one the process ignores (under
// nohup) stays ignored. Threads started later inherit the mask.
void hold_stop_signals();

// The number of a held signal that has arrived, taken; 0 when none has, or when the signals
// are not held.
int take_stop_signal();

// "quon-world: stopped by SIGTERM; WHAT" on stderr. Returns the exit status for it, 128 + the
// signal's number, as a shell reports a command a signal ended.
int report_stop(int sig, const char *what);
