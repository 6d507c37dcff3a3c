// Generated chunks: ground of nothing_tile with one tree at the centre, always the same bytes.
#include "world/generator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace {

// Checks generated chunks in two ways: tile by tile against the two expected constants, and as
// whole encoded chunks compared with each other. The tile comparison uses memcmp, so padding
// counts too, and a tile equal in each field could still fail on stray bytes.
bool same_tile(const Tile &a, const Tile &b) { return std::memcmp(&a, &b, sizeof(Tile)) == 0; }

TEST(Generator, OneTreeAtTheCentreAndFoliageElsewhere) {
    for (const ChunkCoord c : {ChunkCoord{0, 0}, ChunkCoord{12, 12}, ChunkCoord{-1, -1}}) {
        const Chunk chunk = generate_chunk(c.x, c.y);
        EXPECT_EQ(test::field(chunk.x), c.x);
        EXPECT_EQ(test::field(chunk.y), c.y);
        int walls = 0, foliage = 0;
        for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
            for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
                const Tile &t = chunk.tiles[lx][ly];
                const bool centre = lx == CHUNK_SIZE / 2 && ly == CHUNK_SIZE / 2;
                EXPECT_TRUE(same_tile(t, centre ? tree_tile : nothing_tile)) << lx << "," << ly;
                // Each comparison adds 0 or 1. The counts pin down the types of the two constants,
                // which the byte comparison above would not notice changing.
                walls += t.type == WALL;
                foliage += t.type == FOLIAGE;
            }
        }
        EXPECT_EQ(walls, 1);
        EXPECT_EQ(foliage, CHUNK_SIZE * CHUNK_SIZE - 1);
    }
}

TEST(Generator, IsDeterministicAndDependsOnlyOnCoordinates) {
    const test::Bytes a = test::encoded(generate_chunk(-7, 3));
    // A second call with the same coordinates would expose state kept between calls.
    EXPECT_EQ(test::encoded(generate_chunk(-7, 3)), a);
    // Another chunk differs in its 16 coordinate bytes and nowhere else.
    const test::Bytes b = test::encoded(generate_chunk(5, 3));
    // Both chunks have y = 3, so x alone, -7 against 5, must make these bytes differ.
    EXPECT_NE(test::Bytes(a.begin(), a.begin() + 16), test::Bytes(b.begin(), b.begin() + 16));
    EXPECT_EQ(test::Bytes(a.begin() + 16, a.end()), test::Bytes(b.begin() + 16, b.end()));
}

}  // namespace
