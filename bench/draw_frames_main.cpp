// Whole frames of the game, nine chunks loaded, through the platform layer in a real window:
// no frame-rate target and no vsync. Prints the CPU time of the whole process (every thread,
// the software rasteriser's included) per frame over the frames drawn. Run under Xvfb, and
// under callgrind for instructions per frame (bench/frame_cost.sh does both). The first few
// frames are not measured.
//   quon-bench-frames FRAMES [FPS]
// With FPS the frames are paced to that rate, as the game runs, and the lengths of the frames
// (GetFrameTime) are summarised as well: how far they stray from the target.
// RLCOMPAT_CULL=0 in the environment draws every quad, off screen or not.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Under callgrind the counts are zeroed before the measured frames and dumped after them.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "game/game.h"
#include "player/streaming.h"
#include "raylib.h"
#include "rlcompat_debug.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "tiles/tileset.h"

namespace {

constexpr int WARM_UP_FRAMES = 5;

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// One pass of the game's loop: its update (no key is down, so the player stays) and its
// whole frame, world, player, frame rate and status line.
void frame() {
    update();
    draw_frame();
}

// Frame lengths against the target, in microseconds: the mean, the spread, the 99th percentile
// of the distance from the target and the longest frame.
void print_pacing(std::vector<double> lengths, int fps) {
    const double target = 1e6 / fps;
    double sum = 0, sq = 0;
    std::vector<double> off;
    for (double &l : lengths) {
        l *= 1e6;
        sum += l;
        off.push_back(std::fabs(l - target));
    }
    const double mean = sum / lengths.size();
    for (double l : lengths) sq += (l - mean) * (l - mean);
    std::sort(off.begin(), off.end());
    std::printf("target_us=%.1f mean_us=%.1f stdev_us=%.1f p99_off_us=%.1f max_us=%.1f\n", target,
                mean, std::sqrt(sq / lengths.size()), off[off.size() * 99 / 100],
                *std::max_element(lengths.begin(), lengths.end()));
}

}  // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 0;
    if (frames <= 0 || fps < 0) {
        std::fprintf(stderr, "usage: %s FRAMES [FPS]\n", argv[0]);
        return 2;
    }
    BenchDir dir;
    // The game's own globals, which its update() and draw_frame() read.
    world = make_bench_world();
    player = player_at_tile(16, 16);
    player_update_chunks(player, world);
    player.camera.offset = {640, 360};
    player.camera.target = {player.pos.x + 8, player.pos.y + 8};

    InitWindow(1280, 720, "Quon game bench");
    tilemap_image = LoadTexture(QUON_BENCH_TILESET);
    if (tilemap_image.id == 0) {
        std::fprintf(stderr, "bench: cannot load %s; nothing would be drawn\n", QUON_BENCH_TILESET);
        return 1;
    }
    // First-use costs (shader compiles, first uploads) stay out of the figures.
    SetTargetFPS(fps);
    for (int i = 0; i < WARM_UP_FRAMES; ++i) frame();
    std::vector<double> lengths;
    lengths.reserve(frames);
    CALLGRIND_ZERO_STATS;
    const double start = process_cpu_seconds();
    for (int i = 0; i < frames; ++i) {
        frame();
        lengths.push_back(GetFrameTime());
    }
    const double cpu = process_cpu_seconds() - start;
    CALLGRIND_DUMP_STATS_AT("measured frames");
    std::printf("frames=%d cpu_ns_per_frame=%.0f clears_skipped_last_frame=%d\n", frames,
                cpu * 1e9 / frames, rlc_debug_last_frame_clears_skipped());
    if (fps > 0) print_pacing(lengths, fps);
    unload_tilemap();
    world = World{};  // before its directory goes
    return 0;
}
