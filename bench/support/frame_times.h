// The figures of a walk's frame times that the slow-disk benchmarks report.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// The frame below which a share p of the frames lie (nearest rank, rounded down).
inline double percentile(std::vector<double> sorted, double p) {
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

// frames, p50_ms, p99_ms, max_ms and frames_over_25ms of the frame times in seconds.
inline void count_frame_times(benchmark::State &state, const std::vector<double> &frames) {
    std::size_t over = 0;
    for (const double f : frames) over += f > 0.025 ? 1 : 0;
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["p50_ms"] = percentile(frames, 0.50) * 1e3;
    state.counters["p99_ms"] = percentile(frames, 0.99) * 1e3;
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end()) * 1e3;
    state.counters["frames_over_25ms"] = static_cast<double>(over);
}
