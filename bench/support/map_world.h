// The world the map benchmarks draw: 15 x 15 chunks, drawn at scale 16 (7680 x 7680 pixels).
#pragma once

#include <string>

constexpr int MAP_BENCH_SCALE = 16;

// Writes the world's chunk files under `world`.
void write_map_bench_world(const std::string &world);
