// The in-memory records are the chunk file's layout, and tiles encode to the documented bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "player/player.h"
#include "test_support.h"
#include "tiles/tile.h"
#include "tiles/tile_kinds.h"
#include "world/chunk.h"
#include "world/chunk_file.h"
#include "world/generator.h"

namespace {

using test::Bytes;
using test::tile_bytes;

// Two 8-byte atlas coordinates, four tint bytes and three single bytes add up to 23 with no
// padding. With natural alignment the size would round up to 24, and every tile after the first in
// a chunk would shift.
static_assert(sizeof(Tile) == 23);
static_assert(offsetof(Tile, atlas_x) == 0);
static_assert(offsetof(Tile, atlas_y) == 8);
static_assert(offsetof(Tile, tint) == 16);
static_assert(offsetof(Tile, type) == 20);
static_assert(offsetof(Tile, flag_a) == 21);
static_assert(offsetof(Tile, flag_b) == 22);
static_assert(sizeof(TileType) == 1);
static_assert(std::is_same_v<std::underlying_type_t<TileType>, std::uint8_t>);

// A 16-byte header and 32 * 32 tiles of 23 bytes give 16 + 23552 = 23568 bytes, with nothing after
// the last tile.
static_assert(sizeof(Chunk) == CHUNK_FILE_BYTES);
static_assert(offsetof(Chunk, x) == 0);
static_assert(offsetof(Chunk, y) == 8);
static_assert(offsetof(Chunk, tiles) == 16);
// Local y runs fastest: (0, 1) is the next record, (1, 0) thirty-two records on.
static_assert(offsetof(Chunk, tiles[0][1]) == 39);
// 16 + 32 * 23 = 752. In general tile [lx][ly] starts at 16 + 23 * (lx * 32 + ly).
static_assert(offsetof(Chunk, tiles[1][0]) == 752);

static_assert(sizeof(ChunkCoord) == 16);
static_assert(std::is_same_v<std::underlying_type_t<InteractMode>, std::int64_t>);
static_assert(INTERACT == 0 && ATTACK == 1);
// The type is stored as its number, so renumbering a member would change the meaning of tiles
// already in files.
static_assert(NOTHING == 0 && WALL == 1 && FOLIAGE == 2);

TEST(Records, CatalogueTilesEncodeToTheirFileBytes) {
    // Written out by hand instead of taken from the struct, so a changed catalogue value or field
    // order fails here. The last seven bytes are the four tint bytes, the type and the two flags.
    const Bytes tree = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // atlas_x 0
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // atlas_y 1
                        0x11, 0x57, 0x1E, 0xFF, 0x01, 0x01, 0x01};
    const Bytes nothing = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // atlas_x 1
                           0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // atlas_y 2
                           0x1E, 0x1E, 0x00, 0xFF, 0x02, 0x00, 0x00};
    EXPECT_EQ(tile_bytes(tree_tile), tree);
    EXPECT_EQ(tile_bytes(nothing_tile), nothing);
}

TEST(Records, ChunkFileStartsWithLittleEndianCoordinates) {
    struct Case {
        std::int64_t x, y;
        Bytes head;
    };
    const Case cases[] = {
        {12, 12, {0x0C, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0}},
        {-1, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const Bytes file = test::encoded(generate_chunk(c.x, c.y));
        // Must stop the test on a short file, because the slice below takes the first 16 bytes
        // unchecked.
        ASSERT_EQ(file.size(), CHUNK_FILE_BYTES);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), c.head) << c.x << "_" << c.y;
        // Generation puts the tree at local (16, 16) and the plain tile at the corner, whatever
        // the chunk's coordinates, negative ones included.
        EXPECT_EQ(test::tile_record(file, CHUNK_SIZE / 2, CHUNK_SIZE / 2), tile_bytes(tree_tile));
        EXPECT_EQ(test::tile_record(file, 0, 0), tile_bytes(nothing_tile));
    }
}

TEST(Records, UnknownTypeAndFlagBytesSurviveDecodeAndEncode) {
    // Starting from a valid record leaves just the three bytes changed below as possible causes of
    // a difference.
    Bytes record = tile_bytes(nothing_tile);
    record[20] = 7;     // no TileType member
    record[21] = 9;     // neither false nor true
    record[22] = 0xFF;  // likewise
    const Tile tile = decode_tile(record.data());
    EXPECT_EQ(static_cast<int>(tile.type), 7);
    // The flags have to be plain bytes: a bool would turn 9 into 1 and the record would not encode
    // back to itself.
    EXPECT_EQ(tile.flag_a, 9);
    EXPECT_EQ(tile.flag_b, 0xFF);
    EXPECT_EQ(tile_bytes(tile), record);
}

TEST(Records, StoredTilesAreCopiesOfTheCatalogue) {
    const Bytes tree_before = tile_bytes(tree_tile);
    Chunk chunk = generate_chunk(0, 0);
    chunk.tiles[3][4] = tree_tile;
    // Edits the stored tile after the assignment. If the chunk shared storage with the catalogue,
    // tree_tile would change too and the comparison with tree_before would fail.
    chunk.tiles[3][4].atlas_x = 99;
    chunk.tiles[3][4].flag_a = 0;
    chunk.tiles[CHUNK_SIZE / 2][CHUNK_SIZE / 2] = nothing_tile;
    EXPECT_EQ(tile_bytes(tree_tile), tree_before);
    // [3][5] is the record straight after [3][4], so a write running past 23 bytes would land in
    // its atlas_x.
    EXPECT_EQ(test::field(chunk.tiles[3][5].atlas_x),
              test::field(nothing_tile.atlas_x));  // its neighbour untouched
}

// The tileset script draws each row's tile at its cell: a tile of another type, or of a kind
// the game does not draw, would be a cell drawn for nothing.
TEST(Records, EachKindsTileIsOfThatKindAndDrawn) {
    for (const TileKind &k : TILE_KINDS) {
        // A kind may have no tile of its own, and then there is no type or drawing to compare.
        if (k.tile == nullptr) continue;
        EXPECT_EQ(k.tile->type, k.type) << k.name;
        EXPECT_TRUE(k.drawn) << k.name;
    }
    EXPECT_EQ(tile_kind(WALL).tile, &tree_tile);
    EXPECT_EQ(tile_kind(FOLIAGE).tile, &nothing_tile);
}

}  // namespace
