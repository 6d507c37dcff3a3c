// Where a map picture goes: a temporary file beside the output, renamed over it only once
// the picture is whole, so a refused or failed map leaves nothing behind; or stdout for
// "-"; or, for an existing output that is not a regular file (a FIFO, /dev/null), that
// file itself, written in place.
#pragma once

#include <cstdio>
#include <string>

struct MapOutput {
    std::string path;    // as given
    std::string target;  // what the rename replaces: `path` with links resolved
    std::string temp;    // the temporary file beside `target`, while there is one
    std::FILE *file = nullptr;
    bool to_stdout = false;
};

// Opens the output before any work is done. Returns "" or the message to print.
std::string open_map_output(const std::string &path, MapOutput &out);

// Closes the file and moves the picture into place. Returns "" or the message to print;
// on failure nothing is left behind. stdout is left open, for end_stdout (stdout_end.h).
std::string commit_map_output(MapOutput &out);

// Closes the file and removes the temporary file, if any.
void discard_map_output(MapOutput &out);
