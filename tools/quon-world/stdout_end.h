// Standard output, the one way: every command's output, its text or a map's picture, is
// flushed and closed at the end, and output that could not be written makes the tool say
// "quon-world: write error: REASON" on stderr and exit non-zero, as common tools do.
#pragma once

// A write to stdout failed before the end (a map's picture on "-o -"): the end reports it.
void note_stdout_error(int err);

// Flushes and closes stdout. Returns `status`, or 1 instead of 0 when its output could not
// be written, which it reports.
int end_stdout(int status);
