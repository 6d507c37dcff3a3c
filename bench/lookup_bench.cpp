// What a loaded-chunk tile lookup and an in-chunk streaming pass cost, beside plain map lookups.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "player/streaming.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "world/coords.h"
#include "world/generator.h"
#include "world/world.h"

namespace {

constexpr std::size_t POSITIONS = 64;  // a power of two, cycled through

// Tiles spread over the player's 3 by 3 block (chunks -1..1), so every lookup finds its chunk
// and the hash map is not always asked for the same key.
std::array<Vec2i, POSITIONS> block_tiles() {
    std::array<Vec2i, POSITIONS> tiles{};
    std::uint64_t seed = 12345;
    for (Vec2i &t : tiles) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        t.x = static_cast<std::int64_t>((seed >> 33) % 96) - 32;
        t.y = static_cast<std::int64_t>((seed >> 17) % 96) - 32;
    }
    return tiles;
}

using PlainMap = std::unordered_map<ChunkCoord, Chunk, ChunkCoordHash>;

PlainMap plain_block() {
    PlainMap map;
    for (std::int64_t x = -1; x <= 1; ++x)
        for (std::int64_t y = -1; y <= 1; ++y) map.emplace(ChunkCoord{x, y}, generate_chunk(x, y));
    return map;
}

void BM_TileLookup(benchmark::State &state) {
    BenchDir dir;
    World world = make_bench_world();
    Player player = player_at_tile(16, 16);
    player_update_chunks(player, world);
    const auto tiles = block_tiles();
    std::size_t i = 0;
    for (auto _ : state) {
        const Vec2i t = tiles[i++ % POSITIONS];
        Tile &tile = get_world_tile(world, t.x, t.y);
        benchmark::DoNotOptimize(tile.type);
    }
}
BENCHMARK(BM_TileLookup);

void BM_PlainMapLookup(benchmark::State &state) {
    PlainMap map = plain_block();
    std::array<ChunkCoord, POSITIONS> keys{};
    const auto tiles = block_tiles();
    for (std::size_t k = 0; k < POSITIONS; ++k)
        keys[k] = world_pos_to_chunk_pos(vec2i_to_vec2(tiles[k].x, tiles[k].y));
    std::size_t i = 0;
    for (auto _ : state) {
        auto found = map.find(keys[i++ % POSITIONS]);
        benchmark::DoNotOptimize(found->second.x);
    }
}
BENCHMARK(BM_PlainMapLookup);

// A step that stays inside chunk (0, 0): nine lookups that all hit, nothing unloaded.
void BM_StreamingPassInChunk(benchmark::State &state) {
    BenchDir dir;
    World world = make_bench_world();
    Player player = player_at_tile(10, 10);
    player_update_chunks(player, world);
    std::int64_t x = 10;
    for (auto _ : state) {
        x = x == 10 ? 11 : 10;
        step_to_tile(player, world, x, 10);
        benchmark::ClobberMemory();
    }
    state.counters["chunks_loaded"] = static_cast<double>(world.chunks.size());
}
BENCHMARK(BM_StreamingPassInChunk);

// The pass's floor: its nine block lookups in a plain map.
void BM_PlainMapLookupNine(benchmark::State &state) {
    PlainMap map = plain_block();
    std::array<ChunkCoord, 9> block{};
    std::size_t k = 0;
    for (std::int64_t x = -1; x <= 1; ++x)
        for (std::int64_t y = -1; y <= 1; ++y) block[k++] = {x, y};
    for (auto _ : state) {
        for (const ChunkCoord &c : block) {
            auto found = map.find(c);
            benchmark::DoNotOptimize(found->second.x);
        }
    }
}
BENCHMARK(BM_PlainMapLookupNine);

}  // namespace
