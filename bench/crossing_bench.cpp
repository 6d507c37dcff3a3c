// A step across a chunk border: three chunks in, three saved and dropped. Beside it the same
// bytes moved with bare file calls, and the same step in a chunks directory of 100,000 files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/crowded_world.h"
#include "support/raw_io.h"
#include "world/chunk_file.h"
#include "world/generator.h"

namespace {

// The player walks back and forth between tiles (31, 16) and (32, 16): chunk column 0 and 1.
// Going right brings in column 2 and drops column -1; going left the other way round.
constexpr std::int64_t LEFT_TILE = 31;
constexpr std::int64_t RIGHT_TILE = 32;
constexpr std::int64_t ROW_TILE = 16;

std::int64_t entering_column(bool going_right) { return going_right ? 2 : -1; }
std::int64_t leaving_column(bool going_right) { return going_right ? -1 : 2; }

using Column = std::array<RawChunkPaths, 3>;

Column column_paths(std::int64_t cx) {
    return {raw_chunk_paths(cx, -1), raw_chunk_paths(cx, 0), raw_chunk_paths(cx, 1)};
}

void remove_column(const Column &column) {
    for (const RawChunkPaths &p : column) unlink(p.path.c_str());
}

// `generated`: the entering column has no files, so it is generated and written.
void cross_with_game(benchmark::State &state, bool generated) {
    World world = make_bench_world();
    Player player = player_at_tile(LEFT_TILE, ROW_TILE);
    step_to_tile(player, world, LEFT_TILE, ROW_TILE);
    step_to_tile(player, world, RIGHT_TILE, ROW_TILE);
    step_to_tile(player, world, LEFT_TILE, ROW_TILE);  // every file of columns -1..2 exists now
    const Column entering[2] = {column_paths(entering_column(false)),
                                column_paths(entering_column(true))};
    bool right = true;
    for (auto _ : state) {
        if (generated) {
            state.PauseTiming();
            remove_column(entering[right]);
            state.ResumeTiming();
        }
        step_to_tile(player, world, right ? RIGHT_TILE : LEFT_TILE, ROW_TILE);
        right = !right;
    }
    state.counters["chunks_loaded"] = static_cast<double>(world.chunks.size());
}

void cross_with_raw_io(benchmark::State &state, bool generated) {
    make_bench_world();
    ChunkBytes bytes;
    encode_chunk(generate_chunk(0, 0), bytes);
    for (std::int64_t cx = -1; cx <= 2; ++cx)
        for (const RawChunkPaths &p : column_paths(cx)) raw_write(p.temp, p.path, bytes);
    const Column columns[2] = {column_paths(-1), column_paths(2)};
    bool right = true;
    for (auto _ : state) {
        const Column &in = columns[entering_column(right) == 2];
        const Column &out = columns[leaving_column(right) == 2];
        if (generated) {
            state.PauseTiming();
            remove_column(in);
            state.ResumeTiming();
            for (const RawChunkPaths &p : in) raw_write(p.temp, p.path, bytes);
        } else {
            for (const RawChunkPaths &p : in) raw_read(p.path, bytes);
        }
        for (const RawChunkPaths &p : out) raw_write(p.temp, p.path, bytes);
        benchmark::ClobberMemory();
        right = !right;
    }
}

void BM_CrossLoaded(benchmark::State &state) {
    BenchDir dir;
    cross_with_game(state, false);
}
void BM_CrossLoadedRawIO(benchmark::State &state) {
    BenchDir dir;
    cross_with_raw_io(state, false);
}
void BM_CrossGenerated(benchmark::State &state) {
    BenchDir dir;
    cross_with_game(state, true);
}
void BM_CrossGeneratedRawIO(benchmark::State &state) {
    BenchDir dir;
    cross_with_raw_io(state, true);
}
void BM_CrossLoaded100k(benchmark::State &state) {
    ScopedCwd cwd(crowded_world_dir());
    cross_with_game(state, false);
}
void BM_CrossGenerated100k(benchmark::State &state) {
    ScopedCwd cwd(crowded_world_dir());
    cross_with_game(state, true);
}
// How much of any growth is the file system's own.
void BM_CrossLoadedRawIO100k(benchmark::State &state) {
    ScopedCwd cwd(crowded_world_dir());
    cross_with_raw_io(state, false);
}
void BM_CrossGeneratedRawIO100k(benchmark::State &state) {
    ScopedCwd cwd(crowded_world_dir());
    cross_with_raw_io(state, true);
}

BENCHMARK(BM_CrossLoaded)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrossLoadedRawIO)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrossGenerated)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrossGeneratedRawIO)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrossLoaded100k)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrossGenerated100k)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrossLoadedRawIO100k)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CrossGeneratedRawIO100k)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
