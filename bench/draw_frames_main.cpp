// Whole frames of the game, nine chunks loaded, through the platform layer in a real window:
// no frame-rate target and no vsync. Prints the CPU time of the whole process (every thread,
// the software rasteriser's included) per frame over the frames drawn. Run under Xvfb, and
// under callgrind for instructions per frame (bench/frame_cost.sh does both). The first few
// frames are not measured.
//   quon-bench-frames FRAMES
// RLCOMPAT_CULL=0 in the environment draws every quad, off screen or not.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

// Under callgrind the counts are zeroed before the measured frames and dumped after them.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "game/status.h"
#include "player/player_update.h"
#include "player/streaming.h"
#include "raylib.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "tiles/tileset.h"
#include "world/world_draw.h"

namespace {

constexpr int WARM_UP_FRAMES = 5;

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The game's frame: world, player, frame rate and status line.
void frame(World &world, const Player &p) {
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(p.camera);
    draw_world(world);
    draw_player(p);
    EndMode2D();
    DrawFPS(5, 5);
    DrawText(status_text(16, 16, FOLIAGE, p.mode).c_str(), 5, 25, 20, RED);
    EndDrawing();
}

}  // namespace

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: %s FRAMES\n", argv[0]);
        return 2;
    }
    BenchDir dir;
    World world = make_bench_world();
    Player p = player_at_tile(16, 16);
    player_update_chunks(p, world);
    p.camera.offset = {640, 360};
    p.camera.target = {p.pos.x + 8, p.pos.y + 8};

    InitWindow(1280, 720, "Quon game bench");
    tilemap_image = LoadTexture(QUON_BENCH_TILESET);
    if (tilemap_image.id == 0) {
        std::fprintf(stderr, "bench: cannot load %s; nothing would be drawn\n", QUON_BENCH_TILESET);
        return 1;
    }
    // First-use costs (shader compiles, first uploads) stay out of the figures.
    for (int i = 0; i < WARM_UP_FRAMES; ++i) frame(world, p);
    CALLGRIND_ZERO_STATS;
    const double start = process_cpu_seconds();
    for (int i = 0; i < frames; ++i) frame(world, p);
    const double cpu = process_cpu_seconds() - start;
    CALLGRIND_DUMP_STATS_AT("measured frames");
    std::printf("frames=%d cpu_ns_per_frame=%.0f\n", frames, cpu * 1e9 / frames);
    unload_tilemap();
    return 0;
}
