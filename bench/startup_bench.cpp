// Start-up on an existing world up to the first frame drawn, through the test double.
#include <benchmark/benchmark.h>

#include "fake_raylib.h"
#include "game/game.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/raw_io.h"
#include "world/chunk_file.h"
#include "world/generator.h"
#include "world/world.h"

namespace {

void first_frame() {
    fake::reset();
    world = World{};
    startup();
    update();
    draw_frame();
}

void BM_StartupToFirstFrame(benchmark::State &state) {
    BenchDir dir;
    first_frame();  // a first run makes the world; every timed run finds it
    for (auto _ : state) {
        first_frame();
        benchmark::DoNotOptimize(world.chunks.size());
    }
    state.counters["chunks_loaded"] = static_cast<double>(world.chunks.size());
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Its file floor: chunk (12, 12) read and written twice (the tree, the world save), and the
// player's chunk (0, 0) read for the status line.
void BM_StartupRawIO(benchmark::State &state) {
    BenchDir dir;
    make_bench_world();
    ChunkBytes bytes;
    encode_chunk(generate_chunk(0, 0), bytes);
    const RawChunkPaths tree = raw_chunk_paths(12, 12);
    const RawChunkPaths home = raw_chunk_paths(0, 0);
    raw_write(tree.temp, tree.path, bytes);
    raw_write(home.temp, home.path, bytes);
    for (auto _ : state) {
        raw_read(tree.path, bytes);
        raw_write(tree.temp, tree.path, bytes);
        raw_write(tree.temp, tree.path, bytes);
        raw_read(home.path, bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartupRawIO)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
