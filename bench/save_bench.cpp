// One durable save of a changed chunk (save_chunk), paired with the same bytes saved durably
// by bare calls: write a temporary file, fsync it, rename it, fsync the directory. The bare
// durable save against the same calls without the two fsyncs gives what fsync costs a save.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/paired.h"
#include "support/raw_io.h"
#include "tiles/tile.h"
#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/generator.h"
#include "world/world.h"

namespace {

constexpr std::int64_t RAW_ROW = 100;  // the bare-call saves' chunks, away from the game's

// The game saving chunk (0, 0), with one tile changed before every save.
class GameSave {
  public:
    GameSave() : world_(make_bench_world()), chunk_(&get_chunk(world_, 0, 0)) {}

    void prepare() {
        tree_ = !tree_;
        set_chunk_tile(*chunk_, tree_ ? tree_tile : nothing_tile, 5, 5);
    }

    double step() {
        return seconds_of([&] {
            save_chunk(*chunk_, world_);
            disk_wait(*world_.disk);
        });
    }

  private:
    World world_;
    Chunk *chunk_;  // the store inserts nothing after this
    bool tree_ = false;
};

// The same file's bytes saved by bare calls, durably or not.
class RawSave {
  public:
    RawSave(std::int64_t x, bool durable) : paths_(raw_chunk_paths(x, RAW_ROW)), durable_(durable) {
        make_bench_dirs();
        encode_chunk(generate_chunk(x, RAW_ROW), bytes_);
        raw_write(paths_.temp, paths_.path, bytes_);
    }

    void prepare() { bytes_[100] ^= 1; }

    double step() {
        return seconds_of([&] {
            if (durable_)
                raw_save(paths_, bytes_);
            else
                raw_write(paths_.temp, paths_.path, bytes_);
        });
    }

  private:
    RawChunkPaths paths_;
    bool durable_;
    ChunkBytes bytes_;
};

void BM_DurableSave(benchmark::State &state) {
    BenchDir dir;
    GameSave game;
    RawSave raw(0, true);
    run_paired(state, game, raw);
}

void BM_FsyncSave(benchmark::State &state) {
    BenchDir dir;
    RawSave durable(0, true);
    RawSave plain(1, false);
    run_paired(state, durable, plain);
}

BENCHMARK(BM_DurableSave)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_FsyncSave)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
