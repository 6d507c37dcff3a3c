// A frame of nine loaded chunks drawn by the game through the platform layer, in a real window
// (run under Xvfb). No frame-rate target and no vsync, so nothing waits between frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "player/streaming.h"
#include "raylib.h"
#include "rlcompat_debug.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/vertex_floor.h"
#include "tiles/tileset.h"
#include "world/world_draw.h"

namespace {

// Benchmarks that time only part of a frame run a fixed number of frames: timing until the
// timed part alone adds up would run thousands of whole frames.
constexpr int PARTIAL_FRAMES = 400;

// The player's 3 by 3 block loaded, the camera on the player as the game sets it.
struct Scene {
    BenchDir dir;
    World world = make_bench_world();
    Player player = player_at_tile(16, 16);

    Scene() {
        player_update_chunks(player, world);
        player.camera.offset = {640, 360};
        player.camera.target = {player.pos.x + 8, player.pos.y + 8};
    }

    void frame() {
        BeginDrawing();
        ClearBackground(BLACK);
        BeginMode2D(player.camera);
        draw_world(world);
        EndMode2D();
        EndDrawing();
    }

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

void BM_DrawFrameWindow(benchmark::State &state) {
    Scene scene;
    for (auto _ : state) scene.frame();
    state.counters["quads"] = scene.quads();
    state.counters["draw_calls"] = rlc_debug_last_frame_draw_calls();
}
BENCHMARK(BM_DrawFrameWindow)->Unit(benchmark::kMicrosecond);

// Only the game handing its quads to the layer (draw_world into the layer's batch); the frame
// around it, where the batch goes to GL and the buffers swap, is left out of the timing.
void BM_DrawWorldSubmitWindow(benchmark::State &state) {
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        BeginDrawing();
        ClearBackground(BLACK);
        BeginMode2D(scene.player.camera);
        state.ResumeTiming();
        draw_world(scene.world);
        state.PauseTiming();
        EndMode2D();
        EndDrawing();
        state.ResumeTiming();
    }
    state.counters["quads"] = scene.quads();
}
BENCHMARK(BM_DrawWorldSubmitWindow)->Iterations(PARTIAL_FRAMES)->Unit(benchmark::kMicrosecond);

// Only the game's own loop: with an empty texture the layer returns from each draw at once.
// A real frame runs first, untimed, so the caches are as a frame leaves them.
void BM_DrawWorldGameOnlyWindow(benchmark::State &state) {
    Scene scene;
    const Texture2D texture = tilemap_image;
    for (auto _ : state) {
        state.PauseTiming();
        scene.frame();
        tilemap_image = Texture2D{};
        state.ResumeTiming();
        draw_world(scene.world);
        state.PauseTiming();
        tilemap_image = texture;
        state.ResumeTiming();
    }
    state.counters["quads"] = scene.quads();
}
BENCHMARK(BM_DrawWorldGameOnlyWindow)->Iterations(PARTIAL_FRAMES)->Unit(benchmark::kMicrosecond);

// The vertex-write floor under the same conditions: right after a real frame.
void BM_VertexWriteFloorAfterFrame(benchmark::State &state) {
    Scene scene;
    const std::vector<FloorQuad> quads = floor_quads();
    std::vector<FloorVertex> buffer(quads.size() * 4);
    for (auto _ : state) {
        state.PauseTiming();
        scene.frame();
        state.ResumeTiming();
        write_floor_vertices(quads, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_VertexWriteFloorAfterFrame)->Iterations(PARTIAL_FRAMES)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    InitWindow(1280, 720, "Quon game bench");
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
