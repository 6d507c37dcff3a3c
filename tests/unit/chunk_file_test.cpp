// Encoding and decoding of chunk file images, without the disk.
#include "world/chunk_file.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "test_support.h"
#include "world/generator.h"

namespace {

using test::Bytes;

// A tile with a distinct value in every field, negative atlas included.
Tile marker(std::int64_t n) {
    // marker(1) has atlas (-1, 1007) and red 1. Red wraps at 256, so the atlas values are what
    // tell all 1024 tiles apart.
    return Tile{-n, n * 1000 + 7, {static_cast<std::uint8_t>(n), 2, 3, 4}, FOLIAGE, 0, 1};
}

TEST(ChunkFile, EncodePlacesEveryFieldAtItsOffset) {
    // Coordinates take 16 bytes and a record 23. Local (0, 1) is record 1, at 16 + 23 = 39; local
    // (1, 0) is record 32, at 16 + 32 * 23 = 752.
    Chunk chunk = generate_chunk(0, 0);
    chunk.x = -2;
    // Every byte differs, so any mix-up of the byte order shows.
    chunk.y = 0x0102030405060708;
    chunk.tiles[0][1] = marker(1);
    chunk.tiles[1][0] = marker(2);
    chunk.tiles[31][31] = marker(3);
    const Bytes file = test::encoded(chunk);
    ASSERT_EQ(file.size(), CHUNK_FILE_BYTES);

    // Low byte first: -2 is FE followed by seven FF.
    const Bytes head = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), head);
    // Record k is local (k / 32, k % 32).
    const Bytes at39(file.begin() + 39, file.begin() + 39 + 23);
    const Bytes at752(file.begin() + 752, file.begin() + 752 + 23);
    const Bytes last(file.end() - 23, file.end());
    // 1007 is 0x03EF, hence EF 03. After the tint come the type and the two flags.
    const Bytes m1 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // atlas_x -1
                      0xEF, 0x03, 0,    0,    0,    0,    0,    0,     // atlas_y 1007
                      1,    2,    3,    4,    2,    0,    1};
    EXPECT_EQ(at39, m1);
    // Byte 16 of a record is the red of its tint, where marker puts n.
    EXPECT_EQ(at752[16], 2);
    EXPECT_EQ(last[16], 3);
}

TEST(ChunkFile, DecodeOfACraftedImage) {
    // Starts as zeros, so each number below needs just its low byte, except the negative x.
    ChunkBytes image{};
    image[0] = 0xF4;  // x = -12
    for (int i = 1; i < 8; ++i) image[i] = 0xFF;
    image[8] = 0x05;  // y = 5
    // Local (1, 0): atlas (3, 4), tint (10, 20, 30, 40), type 7, flags 1 and 9.
    const std::size_t at = 752;
    image[at] = 3;
    image[at + 8] = 4;
    image[at + 16] = 10;
    image[at + 17] = 20;
    image[at + 18] = 30;
    image[at + 19] = 40;
    image[at + 20] = 7;
    image[at + 21] = 1;
    image[at + 22] = 9;

    const Chunk chunk = decode_chunk(image);
    EXPECT_EQ(test::field(chunk.x), -12);
    EXPECT_EQ(test::field(chunk.y), 5);
    const Tile &t = chunk.tiles[1][0];
    EXPECT_EQ(test::field(t.atlas_x), 3);
    EXPECT_EQ(test::field(t.atlas_y), 4);
    EXPECT_EQ(t.tint.r, 10);
    EXPECT_EQ(t.tint.g, 20);
    EXPECT_EQ(t.tint.b, 30);
    EXPECT_EQ(t.tint.a, 40);
    EXPECT_EQ(static_cast<int>(t.type), 7);
    EXPECT_EQ(t.flag_a, 1);
    EXPECT_EQ(t.flag_b, 9);
    EXPECT_EQ(chunk.tiles[0][1].type, NOTHING);  // all-zero record

    // And back again, byte for byte.
    const Bytes again = test::encoded(chunk);
    // The type 7 and the flag 9 must come through as raw bytes, not be turned into known values.
    EXPECT_EQ(again, Bytes(image.begin(), image.end()));
}

TEST(ChunkFile, WholeTileRecordsOfAPartialImage) {
    Chunk source = generate_chunk(4, 4);
    for (int lx = 0; lx < CHUNK_SIZE; ++lx)
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) source.tiles[lx][ly] = marker(lx * CHUNK_SIZE + ly);
    // Every tile holds its own record number, so a record decoded into the wrong place is noticed.
    const Bytes image = test::encoded(source);

    struct Case {
        std::size_t size;
        std::size_t whole;
    };
    constexpr std::size_t TILES = CHUNK_SIZE * CHUNK_SIZE;
    // Sizes around the edges: 38 bytes is one short of the first record, and 63 holds two records
    // and one byte over. One byte less than a full file costs the last record.
    const Case cases[] = {{0, 0},
                          {15, 0},
                          {16, 0},
                          {16 + 22, 0},
                          {16 + 23, 1},
                          {16 + 47, 2},
                          {CHUNK_FILE_BYTES - 1, TILES - 1},
                          {CHUNK_FILE_BYTES, TILES}};
    // Its coordinates differ from the image's (4, 4), so taking them over would show.
    const Chunk fresh = generate_chunk(-9, 9);
    for (const Case &c : cases) {
        // A new copy for each size, so no tile decoded in an earlier case can hide a missing one.
        Chunk target = fresh;
        EXPECT_EQ(decode_whole_tiles(image.data(), c.size, target), c.whole) << c.size;
        EXPECT_EQ(test::field(target.x), -9);  // coordinates are never taken from the image
        EXPECT_EQ(test::field(target.y), 9);
        for (std::size_t k = 0; k < TILES; ++k) {
            const Tile &t = target.tiles[k / CHUNK_SIZE][k % CHUNK_SIZE];
            // Records from `whole` on must still be the target's own, including the one that is
            // cut short.
            const Tile expected = k < c.whole ? marker(static_cast<std::int64_t>(k))
                                              : fresh.tiles[k / CHUNK_SIZE][k % CHUNK_SIZE];
            ASSERT_EQ(test::field(t.atlas_x), test::field(expected.atlas_x))
                << c.size << " record " << k;
            ASSERT_EQ(test::field(t.atlas_y), test::field(expected.atlas_y))
                << c.size << " record " << k;
        }
    }
}

}  // namespace
