// Timing a figure and its baseline side by side, step after step, so that a busy machine
// slows both alike and their ratio stays readable.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

// Wall-clock seconds that f takes.
template <class F>
double seconds_of(F &&f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs one untimed prepare() and one timed step() of both; which goes first
// alternates. The figure is the measured side's time (register with UseManualTime); the
// baseline's mean goes to the counter "baseline_us".
template <class Measured, class Baseline>
void run_paired(benchmark::State &state, Measured &measured, Baseline &baseline) {
    double baseline_total = 0;
    bool measured_first = true;
    for (auto _ : state) {
        measured.prepare();
        baseline.prepare();
        double m = 0, b = 0;
        if (measured_first) {
            m = measured.step();
            b = baseline.step();
        } else {
            b = baseline.step();
            m = measured.step();
        }
        measured_first = !measured_first;
        state.SetIterationTime(m);
        baseline_total += b;
    }
    state.counters["baseline_us"] =
        benchmark::Counter(baseline_total * 1e6, benchmark::Counter::kAvgIterations);
}
