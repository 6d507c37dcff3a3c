// Conversions between pixel, tile, chunk and in-chunk positions.
#include "world/coords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "player/movement.h"

namespace {

// The tables are in chunk edges: with chunks of 32, tile 12 * S + S / 2 is 400, where start-up
// plants its tree.
constexpr std::int64_t S = CHUNK_SIZE;

// One axis of a tile position. The chunk is the quotient rounded down and the local part lies in 0
// to S - 1, so with S = 32 tile -33 is chunk -2, local 31: 32 * -2 + 31 = -33.
struct AxisCase {
    std::int64_t tile;
    std::int64_t chunk;
    std::int64_t local;
};

class CoordsAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(CoordsAxis, ChunkAndLocalOfATile) {
    const AxisCase c = GetParam();
    const float t = static_cast<float>(c.tile);
    // Each axis on its own: the other component is a harmless constant.
    EXPECT_EQ(world_pos_to_chunk_pos(Vector2{t, 5}), (ChunkCoord{c.chunk, 0}));
    // The constant 5 lies in chunk 0 at local 5, so a swap of the two axes shows up as a wrong
    // component.
    EXPECT_EQ(world_pos_to_chunk_pos(Vector2{5, t}), (ChunkCoord{0, c.chunk}));
    EXPECT_EQ(get_local_chunk_pos(c.tile, 5), (Vec2i{c.local, 5}));
    EXPECT_EQ(get_local_chunk_pos(5, c.tile), (Vec2i{5, c.local}));
    // Checks the table row itself. Rounding towards zero would satisfy this sum too (tile -1 as
    // chunk 0, local -1), so the negative rows are what pin down rounding towards minus infinity.
    EXPECT_EQ(S * c.chunk + c.local, c.tile);
}

INSTANTIATE_TEST_SUITE_P(Table, CoordsAxis,
                         ::testing::Values(AxisCase{0, 0, 0}, AxisCase{10, 0, 10},
                                           AxisCase{S - 1, 0, S - 1}, AxisCase{S, 1, 0},
                                           AxisCase{12 * S + S / 2, 12, S / 2},
                                           AxisCase{-1, -1, S - 1}, AxisCase{-S / 2, -1, S / 2},
                                           AxisCase{-S, -1, 0}, AxisCase{-S - 1, -2, S - 1},
                                           AxisCase{-2 * S, -2, 0}),
                         [](const ::testing::TestParamInfo<AxisCase> &info) {
                             // "Tile31", "TileMinus33": a name takes no minus sign.
                             const std::int64_t t = info.param.tile;
                             return (t < 0 ? "TileMinus" : "Tile") + std::to_string(t < 0 ? -t : t);
                         });

TEST(Coords, PixelPositionsToTileChunkAndLocal) {
    struct Case {
        Vector2 pixel;
        Vec2i tile;
        ChunkCoord chunk;
        Vec2i local;
    };
    // The product is a small whole number, exact as a float: 400 tiles of 16 pixels are 6400. The
    // rows in plain pixels rely on that tile size, as 160 / 16 is 10.
    const auto px = [](std::int64_t tile) { return static_cast<float>(tile * TILE_SIZE); };
    const std::int64_t tree = 12 * S + S / 2;
    const Case cases[] = {
        {{160, 160}, {10, 10}, {0, 0}, {10, 10}},
        {{-16, 0}, {-1, 0}, {-1, 0}, {S - 1, 0}},
        {{px(-S), px(-S - 1)}, {-S, -S - 1}, {-1, -2}, {0, S - 1}},
        {{px(tree), px(tree)}, {tree, tree}, {12, 12}, {S / 2, S / 2}},
        {{-16, -16}, {-1, -1}, {-1, -1}, {S - 1, S - 1}},
    };
    for (const Case &c : cases) {
        Player p{};
        p.pos = c.pixel;
        const Vector2 grid = get_player_grid_position(p);
        const Vec2i tile = vec2_to_vec2i(grid);
        EXPECT_EQ(tile, c.tile) << c.pixel.x << "," << c.pixel.y;
        EXPECT_EQ(world_pos_to_chunk_pos(grid), c.chunk) << c.pixel.x << "," << c.pixel.y;
        // The chunk comes from the float grid position and the local part from the integer tile,
        // so both routes must round the same way, or a tile just left of zero would land in the
        // wrong chunk.
        EXPECT_EQ(get_local_chunk_pos(tile.x, tile.y), c.local) << c.pixel.x << "," << c.pixel.y;
    }
}

TEST(Coords, LocalIndexOfExtreme64BitInputs) {
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(get_local_chunk_pos(min, min), (Vec2i{0, 0}));
    // The minimum, -2^63, is a multiple of S and gives 0, so the minimum + 1 gives 1, and the
    // maximum, 2^63 - 1, gives S - 1. The minimum has no positive counterpart in 64 bits, so the
    // index cannot be found by negating the input.
    EXPECT_EQ(get_local_chunk_pos(max, min + 1), (Vec2i{S - 1, 1}));  // S a power of two
}

TEST(Coords, VectorConversions) {
    EXPECT_EQ(vec2_to_vec2i(Vector2{-1.0f, 12.0f}), (Vec2i{-1, 12}));
    const Vector2 v = vec2i_to_vec2(400, -33);
    EXPECT_EQ(v.x, 400.0f);
    EXPECT_EQ(v.y, -33.0f);
    // Largest exact magnitude of the working range survives the round trip.
    const std::int64_t edge = (1 << 24) - 1;
    // A float has 24 significant bits, so whole numbers up to 2^24 are exact; 2^24 + 1 would
    // already come back as 2^24.
    EXPECT_EQ(vec2_to_vec2i(vec2i_to_vec2(edge, -edge)), (Vec2i{edge, -edge}));
}

}  // namespace
