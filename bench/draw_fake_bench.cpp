// A frame of nine loaded chunks through the test double: the game's own drawing cost. Beside it
// the floor for a layer that batches quads: writing each quad's four vertices to memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fake_raylib.h"
#include "player/streaming.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "world/world_draw.h"

namespace {

constexpr std::size_t FRAME_QUADS = 9 * 32 * 32;

void BM_DrawFrameTestDouble(benchmark::State &state) {
    BenchDir dir;
    World world = make_bench_world();
    Player player = player_at_tile(16, 16);
    player_update_chunks(player, world);
    fake::reset();
    std::size_t quads = 0;
    for (auto _ : state) {
        fake::state.textures.clear();  // keeps its capacity: no allocation after the first frame
        fake::state.calls.clear();
        fake::state.cameras.clear();
        BeginDrawing();
        ClearBackground(BLACK);
        BeginMode2D(player.camera);
        draw_world(world);
        EndMode2D();
        EndDrawing();
        quads = fake::state.textures.size();
    }
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["ns_per_quad"] =
        benchmark::Counter(static_cast<double>(quads) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawFrameTestDouble)->Unit(benchmark::kMicrosecond);

struct Vertex {
    float x, y;  // world pixels
    float u, v;  // normalised texture coordinates
    std::uint8_t r, g, b, a;
};

struct Quad {
    float x, y;    // top-left corner
    float sx, sy;  // source rectangle's corner in the texture, pixels
    std::uint8_t r, g, b, a;
};

void BM_VertexWriteFloor(benchmark::State &state) {
    std::vector<Quad> quads(FRAME_QUADS);
    for (std::size_t k = 0; k < FRAME_QUADS; ++k)
        quads[k] = {static_cast<float>(k % 96) * 16,
                    static_cast<float>(k / 96) * 16,
                    16,
                    32,
                    30,
                    30,
                    0,
                    255};
    std::vector<Vertex> buffer(FRAME_QUADS * 4);
    const float tex_w = 448, tex_h = 48, size = 16;
    for (auto _ : state) {
        Vertex *out = buffer.data();
        for (const Quad &q : quads) {
            const float u0 = q.sx / tex_w, v0 = q.sy / tex_h;
            const float u1 = (q.sx + size) / tex_w, v1 = (q.sy + size) / tex_h;
            out[0] = {q.x, q.y, u0, v0, q.r, q.g, q.b, q.a};
            out[1] = {q.x, q.y + size, u0, v1, q.r, q.g, q.b, q.a};
            out[2] = {q.x + size, q.y + size, u1, v1, q.r, q.g, q.b, q.a};
            out[3] = {q.x + size, q.y, u1, v0, q.r, q.g, q.b, q.a};
            out += 4;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["quads"] = static_cast<double>(FRAME_QUADS);
    state.counters["ns_per_quad"] = benchmark::Counter(
        static_cast<double>(FRAME_QUADS) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VertexWriteFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
