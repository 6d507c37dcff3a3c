// A frame of nine loaded chunks through the test double: the game's own drawing cost. Beside it
// the floor for a layer that batches quads: writing each quad's four vertices to memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fake_raylib.h"
#include "player/streaming.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/vertex_floor.h"

namespace {

void BM_DrawFrameTestDouble(benchmark::State &state) {
    BenchDir dir;
    // The game's own globals, which its draw() reads.
    world = make_bench_world();
    player = player_at_tile(16, 16);
    player_update_chunks(player, world);
    fake::reset();
    std::size_t quads = 0;
    for (auto _ : state) {
        fake::state.textures.clear();  // keeps its capacity: no allocation after the first frame
        fake::state.calls.clear();
        fake::state.cameras.clear();
        draw_world_frame();
        quads = fake::state.textures.size();
    }
    state.counters["quads"] = static_cast<double>(quads);
    world = World{};  // before its directory goes
}
BENCHMARK(BM_DrawFrameTestDouble)->Unit(benchmark::kMicrosecond);

void BM_VertexWriteFloor(benchmark::State &state) {
    const std::vector<FloorQuad> quads = floor_quads();
    std::vector<FloorVertex> buffer(quads.size() * 4);
    for (auto _ : state) {
        write_floor_vertices(quads, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["quads"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_VertexWriteFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
