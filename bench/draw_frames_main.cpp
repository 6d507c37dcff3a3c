// Whole frames of the game, nine chunks loaded, through the platform layer in a real window:
// no frame-rate target and no vsync. Prints the CPU time of the whole process (every thread,
// the software rasteriser's included) per frame over the frames drawn. Run under Xvfb, and
// under callgrind for instructions per frame (bench/frame_cost.sh does both). The first few
// frames are not measured.
//   quon-bench-frames FRAMES [FPS [walk]]
// With FPS the frames are paced to that rate, as the game runs, and the lengths of the frames
// (GetFrameTime) are summarised as well: how far they stray from the target; so are the gaps
// between the ends of two frames on the wall clock, and how many frames were swapped. With
// "walk" the player takes a step east every 12 frames (five a second, as a held key does).
// RLCOMPAT_CULL=0 in the environment draws every quad, off screen or not;
// RLCOMPAT_PRESENT_ALL=1 swaps every frame, also those the screen already shows.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

// Under callgrind the counts are zeroed before the measured frames and dumped after them.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "game/game.h"
#include "player/player_update.h"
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

double wall_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A step east as a held D key makes it: the player, the chunks around it, the camera.
void step_east() {
    player.pos.x += 16;
    player_update_chunks(player, world);
    handle_player_camera(player);
}

// Gaps between the ends of frames on the wall clock: median and 99th percentile.
void print_gaps(std::vector<double> gaps) {
    std::sort(gaps.begin(), gaps.end());
    std::printf("gap_median_us=%.1f gap_p99_us=%.1f gap_max_us=%.1f\n", gaps[gaps.size() / 2] * 1e6,
                gaps[gaps.size() * 99 / 100] * 1e6, gaps.back() * 1e6);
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
    const bool walk = argc > 3 && std::string(argv[3]) == "walk";
    if (frames <= 0 || fps < 0) {
        std::fprintf(stderr, "usage: %s FRAMES [FPS [walk]]\n", argv[0]);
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
    std::vector<double> lengths, gaps;
    lengths.reserve(frames);
    gaps.reserve(frames);
    const long presented_before = rlc_debug_presented_frames();
    CALLGRIND_ZERO_STATS;
    const double start = process_cpu_seconds();
    double last = wall_seconds();
    const double wall_start = last;
    for (int i = 0; i < frames; ++i) {
        if (walk && i % 12 == 0) step_east();
        frame();
        lengths.push_back(GetFrameTime());
        const double t = wall_seconds();
        gaps.push_back(t - last);
        last = t;
    }
    const double cpu = process_cpu_seconds() - start;
    CALLGRIND_DUMP_STATS_AT("measured frames");
    std::printf("frames=%d cpu_ns_per_frame=%.0f clears_skipped_last_frame=%d\n", frames,
                cpu * 1e9 / frames, rlc_debug_last_frame_clears_skipped());
    std::printf(
        "presented=%ld presented_per_second=%.2f\n",
        rlc_debug_presented_frames() - presented_before,
        static_cast<double>(rlc_debug_presented_frames() - presented_before) / (last - wall_start));
    if (fps > 0) {
        print_pacing(lengths, fps);
        print_gaps(gaps);
    }
    unload_tilemap();
    world = World{};  // before its directory goes
    return 0;
}
