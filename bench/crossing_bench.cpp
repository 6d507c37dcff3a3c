// A step across a chunk border: three chunks in, three saved and dropped. Paired with the same
// bytes moved durably by bare file calls, and with the same step in a chunks directory of
// 100,000 files. The bare calls durable against the bare calls without fsync give what fsync
// costs a step.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/crowded_world.h"
#include "support/paired.h"
#include "support/raw_io.h"
#include "world/chunk_file.h"
#include "world/generator.h"

namespace {

// Walks go back and forth between tiles (31, 16) and (32, 16): chunk column 0 and 1. Going
// right brings in column 2 and drops column -1; going left the other way round.
constexpr std::int64_t LEFT_TILE = 31;
constexpr std::int64_t RIGHT_TILE = 32;
constexpr std::int64_t ROW_TILE = 16;
constexpr std::int64_t RAW_ROW = 100;    // the bare-call walk's chunk row, away from the game's
constexpr std::int64_t PLAIN_ROW = 200;  // the walk without fsync, when both run in one world

using Column = std::array<RawChunkPaths, 3>;

Column column_paths(std::int64_t cx, std::int64_t cy) {
    return {raw_chunk_paths(cx, cy - 1), raw_chunk_paths(cx, cy), raw_chunk_paths(cx, cy + 1)};
}

void remove_column(const Column &column) {
    for (const RawChunkPaths &p : column) unlink(p.path.c_str());
}

// The game's player in the world of `dir`, through the real streaming pass. With `generated`
// the column about to come in has no files, so it is generated and written.
class GameWalk {
  public:
    GameWalk(const std::string &dir, bool generated) : dir_(dir), generated_(generated) {
        ScopedCwd cwd(dir_);
        world_ = make_bench_world();
        player_ = player_at_tile(LEFT_TILE, ROW_TILE);
        step_to_tile(player_, world_, LEFT_TILE, ROW_TILE);
        step_to_tile(player_, world_, RIGHT_TILE, ROW_TILE);
        step_to_tile(player_, world_, LEFT_TILE, ROW_TILE);  // columns -1..2 all have files
        entering_[0] = column_paths(-1, 0);
        entering_[1] = column_paths(2, 0);
    }

    void prepare() {
        ScopedCwd cwd(dir_);
        if (generated_) remove_column(entering_[right_]);
    }

    double step() {
        ScopedCwd cwd(dir_);
        const std::int64_t x = right_ ? RIGHT_TILE : LEFT_TILE;
        right_ = !right_;
        return seconds_of([&] { step_to_tile(player_, world_, x, ROW_TILE); });
    }

  private:
    std::string dir_;
    bool generated_;
    World world_;
    Player player_{};
    Column entering_[2];
    bool right_ = true;
};

// The same file traffic with bare calls and nothing else, on chunk row `row` of `dir`. Durable
// as the game's streaming pass is: every file fsynced before its rename, and the chunks
// directory once after all of them.
class RawWalk {
  public:
    RawWalk(const std::string &dir, bool generated, bool durable = true, std::int64_t row = RAW_ROW)
        : dir_(dir), generated_(generated), durable_(durable) {
        ScopedCwd cwd(dir_);
        make_bench_dirs();
        encode_chunk(generate_chunk(0, row), bytes_);
        for (std::int64_t cx = -1; cx <= 2; ++cx)
            for (const RawChunkPaths &p : column_paths(cx, row)) raw_write(p.temp, p.path, bytes_);
        columns_[0] = column_paths(-1, row);
        columns_[1] = column_paths(2, row);
    }

    void prepare() {
        ScopedCwd cwd(dir_);
        if (generated_) remove_column(columns_[right_]);
    }

    double step() {
        ScopedCwd cwd(dir_);
        const Column &in = columns_[right_];
        const Column &out = columns_[!right_];
        right_ = !right_;
        return seconds_of([&] {
            for (const RawChunkPaths &p : in) {
                if (generated_)
                    write(p);
                else
                    raw_read(p.path, bytes_);
            }
            for (const RawChunkPaths &p : out) write(p);
            if (durable_) raw_sync_dir(in[0].dir);
            benchmark::ClobberMemory();
        });
    }

  private:
    void write(const RawChunkPaths &p) {
        if (durable_)
            raw_write_synced(p.temp, p.path, bytes_);
        else
            raw_write(p.temp, p.path, bytes_);
    }

    std::string dir_;
    bool generated_;
    bool durable_;
    ChunkBytes bytes_;
    Column columns_[2];
    bool right_ = true;
};

// The game against bare calls, in an empty chunks directory or in the crowded one.
void game_against_raw(benchmark::State &state, bool generated, bool crowded) {
    TempDir empty;
    const std::string &dir = crowded ? crowded_world_dir() : empty.path();
    GameWalk game(dir, generated);
    RawWalk raw(dir, generated);
    run_paired(state, game, raw);
}

// The game in the crowded chunks directory against the game in an empty one.
void crowded_against_empty(benchmark::State &state, bool generated) {
    TempDir empty;
    GameWalk crowded(crowded_world_dir(), generated);
    GameWalk fresh(empty.path(), generated);
    run_paired(state, crowded, fresh);
}

// What fsync adds to a step: the bare calls durable against the same calls without fsync.
void durable_against_plain(benchmark::State &state, bool generated) {
    TempDir empty;
    RawWalk durable(empty.path(), generated);
    RawWalk plain(empty.path(), generated, false, PLAIN_ROW);
    run_paired(state, durable, plain);
}

void BM_CrossLoaded(benchmark::State &state) { game_against_raw(state, false, false); }
void BM_CrossGenerated(benchmark::State &state) { game_against_raw(state, true, false); }
void BM_CrossLoaded100k(benchmark::State &state) { game_against_raw(state, false, true); }
void BM_CrossGenerated100k(benchmark::State &state) { game_against_raw(state, true, true); }
void BM_GrowthLoaded(benchmark::State &state) { crowded_against_empty(state, false); }
void BM_GrowthGenerated(benchmark::State &state) { crowded_against_empty(state, true); }
void BM_FsyncStepLoaded(benchmark::State &state) { durable_against_plain(state, false); }
void BM_FsyncStepGenerated(benchmark::State &state) { durable_against_plain(state, true); }

BENCHMARK(BM_CrossLoaded)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CrossGenerated)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CrossLoaded100k)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_CrossGenerated100k)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_GrowthLoaded)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_GrowthGenerated)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_FsyncStepLoaded)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_FsyncStepGenerated)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
