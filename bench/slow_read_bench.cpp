// Frame times of the game loop on a disk where every call on a chunk file takes 30 ms more
// (a busy laptop disk, a home directory on the network, a USB stick): the game's own update()
// and draw_frame(), paced at 60 frames a second, while the player stands for a second after
// start-up and then walks around the corner of four chunks twice, crossing eight borders, at
// the game's own pace (a step every 0.2 s). Every chunk of the walk has its file, made
// beforehand. Beside it in the same run: the same walk with read-ahead off, every chunk then
// read on the frame. The writer is on its thread in both, as in the game.
//
// Counters: the frames' times, the frame that made the first step, and the file-system calls
// on chunk files that the frame thread itself made at each border crossing and at the first
// step (0 when read-ahead was ready).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "fake_raylib.h"
#include "game/game.h"
#include "player/movement.h"
#include "player/player.h"
#include "player/streaming.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/frame_times.h"
#include "support/paired.h"
#include "support/slow_chunk_fs.h"
#include "tiles/tile.h"
#include "world/coords.h"
#include "world/disk/disk.h"
#include "world/disk/fs_seam.h"
#include "world/world.h"

namespace {

constexpr auto SLOW_CALL = std::chrono::milliseconds(30);
constexpr double FRAME_SECONDS = 1.0 / 60.0;

constexpr std::int64_t START_X = 28;
constexpr std::int64_t START_Y = 28;

// A second standing, then twice around the corner of chunks (0, 0), (1, 0), (1, 1), (0, 1):
// 5 steps right, 5 down, 5 left, 5 up, each key held for the 12 frames of a step.
std::vector<fake::FrameInput> walk_script() {
    std::vector<fake::FrameInput> frames(60, fake::FrameInput{});
    const int keys[] = {KEY_D, KEY_S, KEY_A, KEY_W};
    for (int lap = 0; lap < 2; ++lap)
        for (const int key : keys)
            for (int frame = 0; frame < 5 * 12; ++frame)
                frames.push_back({.down = {key}, .pressed = {}});
    return frames;
}

// The chunk files of every chunk the walk brings into memory or reads ahead, and of start-up's
// tree: a second run of the game.
void make_chunk_files() {
    World made = make_bench_world();
    for (std::int64_t x = -3; x <= 4; ++x)
        for (std::int64_t y = -3; y <= 4; ++y) get_chunk(made, x, y);
    get_chunk(made, 12, 12);  // start-up's tree
    finish_world(made);
}

ChunkCoord player_chunk() { return world_pos_to_chunk_pos(get_player_grid_position(player)); }

void walk(benchmark::State &state, ReadAheadMode mode) {
    std::vector<double> frames;
    double first_step_ms = 0;
    int first_step_calls = 0, border_calls = 0, borders = 0, start_calls = 0;
    for (auto _ : state) {
        BenchDir dir;
        make_chunk_files();

        set_chunk_call_delay(SLOW_CALL);
        count_chunk_calls_of(std::this_thread::get_id());
        fs = slow_chunk_seam();
        set_writer_mode(WriterMode::THREAD);
        set_read_ahead_mode(mode);
        // What start-up does with the world, the player at its tile.
        world = make_bench_world();
        player = player_at_tile(START_X, START_Y);
        player_read_ahead_at_start(player, world);
        set_tile(world, tree_tile, 400, 400);
        save_world(world);
        start_calls = counted_chunk_calls();
        fake::reset();
        fake::state.script = walk_script();

        frames.clear();
        first_step_calls = border_calls = borders = 0;
        bool stepped = false;
        while (fake::state.frame < fake::state.script.size()) {
            const auto start = std::chrono::steady_clock::now();
            const ChunkCoord before = player_chunk();
            const Vector2 pos = player.pos;
            const int calls = counted_chunk_calls();
            // The double's record of draws would grow by thousands a frame.
            fake::state.textures.clear();
            fake::state.calls.clear();
            update();
            draw_frame();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            frames.push_back(seconds);
            const int made = counted_chunk_calls() - calls;
            if (!stepped && (player.pos.x != pos.x || player.pos.y != pos.y)) {
                stepped = true;
                first_step_ms = seconds * 1e3;
                first_step_calls = made;
            }
            if (!(player_chunk() == before)) {
                ++borders;
                border_calls += made;
            }
            // The rest of the frame, as the display's refresh paces the game.
            if (seconds < FRAME_SECONDS)
                std::this_thread::sleep_for(std::chrono::duration<double>(FRAME_SECONDS - seconds));
        }
        state.SetIterationTime(std::accumulate(frames.begin(), frames.end(), 0.0));

        finish_world(world);  // not timed: the writer catches up
        world = World{};
        set_read_ahead_mode(ReadAheadMode::OFF);
        set_writer_mode(WriterMode::ON_COMMIT);
        fs = real_fs();
    }
    count_frame_times(state, frames);
    state.counters["first_frame_ms"] = frames.front() * 1e3;
    state.counters["first_step_ms"] = first_step_ms;
    state.counters["first_step_calls"] = first_step_calls;
    state.counters["borders"] = borders;
    state.counters["calls_per_border"] = borders > 0 ? double(border_calls) / borders : 0;
    state.counters["startup_calls"] = start_calls;
}

void BM_SlowReadsFramesReadAhead(benchmark::State &state) { walk(state, ReadAheadMode::THREAD); }
void BM_SlowReadsFramesInFrame(benchmark::State &state) { walk(state, ReadAheadMode::OFF); }

BENCHMARK(BM_SlowReadsFramesReadAhead)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowReadsFramesInFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
