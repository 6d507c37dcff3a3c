// Start-up on an existing world up to the first frame drawn, through the test double, paired
// with its file traffic done by bare calls.
#include <benchmark/benchmark.h>

#include "fake_raylib.h"
#include "game/game.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/paired.h"
#include "support/raw_io.h"
#include "world/chunk_file.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/world.h"

namespace {

struct GameStartup {
    void prepare() {
        fake::reset();
        disk_unlock(*world.disk);
        world = World{};
    }
    double step() {
        return seconds_of([] {
            startup();
            update();
            draw_frame();
        });
    }
};

// Chunk (12, 12) read and saved durably twice (the start-up tree, then the world save), and
// the player's chunk (0, 0) read for the status line; here on other coordinates of the same
// world.
struct RawStartup {
    ChunkBytes bytes;
    RawChunkPaths tree = raw_chunk_paths(112, 112);
    RawChunkPaths home = raw_chunk_paths(100, 100);

    RawStartup() {
        encode_chunk(generate_chunk(0, 0), bytes);
        raw_write(tree.temp, tree.path, bytes);
        raw_write(home.temp, home.path, bytes);
    }
    void prepare() {}
    double step() {
        return seconds_of([&] {
            raw_read(tree.path, bytes);
            raw_save(tree, bytes);
            raw_save(tree, bytes);
            raw_read(home.path, bytes);
            benchmark::ClobberMemory();
        });
    }
};

void BM_StartupToFirstFrame(benchmark::State &state) {
    BenchDir dir;
    make_bench_dirs();
    GameStartup game;
    game.prepare();
    game.step();  // a first run writes the world's files; every timed run finds them
    RawStartup raw;
    run_paired(state, game, raw);
    state.counters["chunks_loaded"] = static_cast<double>(world.chunks.size());
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
