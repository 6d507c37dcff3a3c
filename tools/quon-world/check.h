// quon-world check: what is wrong with the files of a world's chunks directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "entries.h"

struct Problem {
    std::string name;  // the entry in the chunks directory
    std::string what;
};

struct CheckReport {
    std::vector<Problem> problems;  // in the order of the directory's sorted entries
    std::size_t chunks_read = 0;    // whole chunk files, decoded
    std::size_t trees = 0;          // WALL tiles in them
};

CheckReport check_chunks(const ChunksDir &dir);

// "3 chunks read, 1 tree, 0 problems"
std::string summary_line(const CheckReport &report);

// quon-world check WORLD_DIR: prints the report and returns the exit status.
int run_check(const std::string &world_dir);
