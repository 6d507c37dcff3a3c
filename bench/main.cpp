// The benchmarks' entry: Google Benchmark's usual main, plus removal of the shared world.
#include <benchmark/benchmark.h>

#include "support/crowded_world.h"

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_crowded_world();
    return 0;
}
