// A frame of nine loaded chunks drawn by the game through the platform layer, in a real window
// (run under Xvfb). No frame-rate target and no vsync, so nothing waits between frames. Every
// frame is swapped, although each is the one before, except in BM_SkippedFrameWindow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "batch.h"
#include "player/streaming.h"
#include "raylib.h"
#include "rlcompat_debug.h"
#include "stream.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/paired.h"
#include "support/vertex_floor.h"
#include "tiles/tileset.h"
#include "world/world_draw.h"

namespace {

// Timing only part of a frame, run a fixed number of frames: timing until the timed parts
// alone add up would run thousands of whole frames.
constexpr int FRAMES_PER_PART = 500;

// The player's 3 by 3 block loaded, the camera on the player as the game sets it.
struct Scene {
    BenchDir dir;
    // The game's own globals, which its draw() reads.
    World &world = ::world;
    Player &player = ::player;

    Scene() {
        world = make_bench_world();
        player = player_at_tile(16, 16);
        player_update_chunks(player, world);
        player.camera.offset = {640, 360};
        player.camera.target = {player.pos.x + 8, player.pos.y + 8};
    }
    ~Scene() { world = World{}; }  // before its directory goes

    void frame() { draw_world_frame(); }

    double quads() const {
        double n = 0;
        for (const auto &[key, chunk] : world.chunks)
            for (const auto &column : chunk.tiles)
                for (const Tile &tile : column) n += tile.type != NOTHING;
        return n;
    }
};

// The cost every frame pays whatever it draws: clear, flush, buffer swap.
void BM_EmptyFrameWindow(benchmark::State &state) {
    for (auto _ : state) {
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
    }
    state.counters["draw_calls"] = rlc_debug_last_frame_draw_calls();
}
BENCHMARK(BM_EmptyFrameWindow)->Unit(benchmark::kMicrosecond);

// Every frame drawn and swapped, although each is the one before.
void BM_DrawFrameWindow(benchmark::State &state) {
    Scene scene;
    for (auto _ : state) scene.frame();
    state.counters["quads"] = scene.quads();
    state.counters["draw_calls"] = rlc_debug_last_frame_draw_calls();
}
BENCHMARK(BM_DrawFrameWindow)->Unit(benchmark::kMicrosecond);

// The same frames as the layer runs them: each is the one on screen, so it is recorded,
// compared with the shown stream and left out. What is left is the game's drawing loop, the
// batch's recording and the compare.
void BM_SkippedFrameWindow(benchmark::State &state) {
    Scene scene;
    rlc_debug_set_present_all(false);
    for (int i = 0; i < 3; ++i) scene.frame();  // shown once for each buffer
    const long skipped = rlc_debug_skipped_frames();
    for (auto _ : state) scene.frame();
    state.counters["skipped_share"] = static_cast<double>(rlc_debug_skipped_frames() - skipped) /
                                      static_cast<double>(state.iterations());
    rlc_debug_set_present_all(true);
}
BENCHMARK(BM_SkippedFrameWindow)->Unit(benchmark::kMicrosecond);

// The compare alone: the game's frame as the layer records it, against a copy of it.
void BM_StreamCompare(benchmark::State &state) {
    Scene scene;
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(scene.player.camera);
    draw_world(scene.world);
    EndMode2D();
    DrawFPS(5, 5);
    DrawText("POS: [16,16] : FOLIAGE | MODE: INTERACT", 5, 25, 20, RED);
    batch_flush();
    const FrameStream recorded = g_stream, shown = g_stream;
    EndDrawing();
    for (auto _ : state) benchmark::DoNotOptimize(stream_same(recorded, shown));
    state.counters["records"] = static_cast<double>(recorded.records.size());
    state.counters["steps"] = static_cast<double>(recorded.steps.size());
}
BENCHMARK(BM_StreamCompare)->Unit(benchmark::kNanosecond);

// Per quad, three parts timed in turn, each right after a whole frame so the caches are as a
// frame leaves them: the game handing its quads to the layer (draw_world into the batch); the
// game's own loop alone (with an empty texture the layer returns from each draw at once); and
// the floor, writing the same number of quads' vertices. Taking turns keeps a busy machine
// from favouring one part. The layer's own cost is the first minus the second.
void BM_QuadCostsWindow(benchmark::State &state) {
    Scene scene;
    const double quads = scene.quads();
    const Texture2D texture = tilemap_image;
    const std::vector<FloorQuad> floor = floor_quads();
    std::vector<FloorVertex> buffer(floor.size() * 4);
    double submit = 0, game = 0, bare = 0;
    int turn = 0;
    for (auto _ : state) {
        double t = 0;
        switch (turn) {
        case 0:
            BeginDrawing();
            ClearBackground(BLACK);
            BeginMode2D(scene.player.camera);
            t = seconds_of([&] { draw_world(scene.world); });
            submit += t;
            EndMode2D();
            EndDrawing();
            break;
        case 1:
            scene.frame();
            tilemap_image = Texture2D{};
            t = seconds_of([&] { draw_world(scene.world); });
            game += t;
            tilemap_image = texture;
            break;
        default:
            scene.frame();
            t = seconds_of([&] {
                write_floor_vertices(floor, buffer.data());
                benchmark::ClobberMemory();
            });
            bare += t;
        }
        state.SetIterationTime(t);
        turn = (turn + 1) % 3;
    }
    const double per_turn = 1e9 / (quads * static_cast<double>(state.iterations() / 3));
    state.counters["quads"] = quads;
    state.counters["submit_ns_per_quad"] = submit * per_turn;
    state.counters["game_ns_per_quad"] = game * per_turn;
    state.counters["layer_ns_per_quad"] = (submit - game) * per_turn;
    state.counters["floor_ns_per_quad"] = bare * per_turn;
}
BENCHMARK(BM_QuadCostsWindow)->Iterations(3 * FRAMES_PER_PART)->UseManualTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    InitWindow(1280, 720, "Quon game bench");
    // These frames measure drawing: each is swapped, though it is the one before.
    rlc_debug_set_present_all(true);
    tilemap_image = LoadTexture(QUON_BENCH_TILESET);
    if (tilemap_image.id == 0) {
        std::fprintf(stderr, "bench: cannot load %s; nothing would be drawn\n", QUON_BENCH_TILESET);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unload_tilemap();
    return 0;
}
