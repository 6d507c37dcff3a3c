// One world per run whose chunks directory already holds 100,000 chunk files.
#pragma once

#include <string>

inline constexpr int CROWDED_FILES = 100000;

// Made on first use: hard links to a few chunk files, under names the benchmarks never walk to.
const std::string &crowded_world_dir();

// Removes it, if it was made.
void remove_crowded_world();
