// Frame times of the game loop on a slow disk: the game's own update() and draw_frame(),
// through the test double of the platform calls, while the player walks across three chunk
// borders and plants ten trees, with every fsync of the world made 30 ms slower (a spinning
// disk, or a laptop SSD under load). Beside it in the same run: the same walk with fsync at
// the disk's own speed, and the same slow walk with the saves made inside the frame, as they
// were before the writer thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "fake_raylib.h"
#include "game/game.h"
#include "player/player.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/frame_times.h"
#include "support/paired.h"
#include "world/disk/disk.h"
#include "world/disk/fs_seam.h"
#include "world/world.h"

namespace {

constexpr double SLOW_FSYNC_SECONDS = 0.030;
double fsync_delay = 0;

int slow_fsync(int fd) {
    std::this_thread::sleep_for(std::chrono::duration<double>(fsync_delay));
    return real_fs().fsync(fd);
}

// From tile (10, 10): 60 steps right with a tree after every sixth (borders at x = 32 and
// 64), then 25 steps down (the border at y = 32). A step every frame.
std::vector<fake::FrameInput> walk_script() {
    std::vector<fake::FrameInput> frames;
    for (int step = 1; step <= 60; ++step) {
        frames.push_back({.down = {KEY_D}, .pressed = {}, .frame_time = 0.25f});
        if (step % 6 == 0) frames.push_back({.down = {}, .pressed = {KEY_SPACE}});
    }
    for (int step = 0; step < 25; ++step)
        frames.push_back({.down = {KEY_S}, .pressed = {}, .frame_time = 0.25f});
    return frames;
}

void walk(benchmark::State &state, double delay, WriterMode mode) {
    std::vector<double> frames;
    for (auto _ : state) {
        BenchDir dir;
        fsync_delay = delay;
        FsSeam seam = real_fs();
        seam.fsync = slow_fsync;
        fs = seam;
        set_writer_mode(mode);
        world = make_bench_world();
        player = player_at_tile(10, 10);
        fake::reset();
        fake::state.script = walk_script();

        frames.clear();
        while (fake::state.frame < fake::state.script.size())
            frames.push_back(seconds_of([] {
                update();
                draw_frame();
            }));
        state.SetIterationTime(std::accumulate(frames.begin(), frames.end(), 0.0));

        finish_world(world);  // not timed: the writer catches up
        world = World{};
        set_writer_mode(WriterMode::ON_COMMIT);
        fs = real_fs();
    }
    count_frame_times(state, frames);
}

void BM_SlowDiskFramesWriter(benchmark::State &state) {
    walk(state, SLOW_FSYNC_SECONDS, WriterMode::THREAD);
}
void BM_FastDiskFramesWriter(benchmark::State &state) { walk(state, 0, WriterMode::THREAD); }
void BM_SlowDiskFramesInFrame(benchmark::State &state) {
    walk(state, SLOW_FSYNC_SECONDS, WriterMode::ON_COMMIT);
}

BENCHMARK(BM_SlowDiskFramesWriter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastDiskFramesWriter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowDiskFramesInFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
