// The streaming pass keeps exactly the 3 by 3 chunks around the player in memory.
#include "player/streaming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include "fake_raylib.h"
#include "player/movement.h"
#include "test_support.h"
#include "world/chunk_file.h"
#include "world/disk/disk_testing.h"
#include "world/world.h"

namespace {

using Keys = std::set<std::pair<std::int64_t, std::int64_t>>;

// Collects the coordinates in an ordered set, so comparisons do not depend on the order in which
// the store yields its chunks.
Keys loaded(const World &w) {
    Keys keys;
    for (const auto &[c, chunk] : w.chunks) keys.insert({c.x, c.y});
    return keys;
}

// Chunks the disk layer keeps in memory, their changes on no disk.
Keys held(const World &w) {
    Keys keys;
    for (const ChunkCoord &c : disk_unsaved_chunks(*w.disk)) keys.insert({c.x, c.y});
    return keys;
}

// The nine coordinates from one below to one above the centre: block(1, 0) has columns 0 to 2 and
// rows -1 to 1.
Keys block(std::int64_t cx, std::int64_t cy) {
    Keys keys;
    for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (std::int64_t dy = -1; dy <= 1; ++dy) keys.insert({cx + dx, cy + dy});
    return keys;
}

// A tile is 16 pixels wide, so tile 31 starts at pixel 496. These values are small enough for a
// float to hold exactly.
Vector2 pixel(std::int64_t tx, std::int64_t ty) {
    return Vector2{static_cast<float>(tx * 16), static_cast<float>(ty * 16)};
}

// A mark left in a chunk's memory only, to tell a reload from the file apart from a fresh one.
constexpr std::int64_t MARK = 4242;

void mark(World &w, std::int64_t cx, std::int64_t cy) {
    get_chunk(w, cx, cy).tiles[0][0].atlas_x = MARK;
}

// Byte 16 is where the first tile's atlas_x starts, low byte first: 4242 is 0x1092, so the file
// holds 0x92 and then 0x10. The size test comes first because a missing file reads as empty and
// must not be indexed.
bool marked_on_disk(std::int64_t cx, std::int64_t cy) {
    const test::Bytes file = test::read_bytes(test::chunk_file(cx, cy));
    return file.size() == CHUNK_FILE_BYTES && file[16] == (MARK & 0xFF) && file[17] == (MARK >> 8);
}

class Streaming : public test::TempDirTest {
  protected:
    // The base class has to enter the temporary directory first, since make_world creates its
    // directories relative to it.
    void SetUp() override {
        TempDirTest::SetUp();
        w = make_world();
    }

    // Places the player on a tile with its block loaded, as after an earlier step.
    void stand_at(std::int64_t tx, std::int64_t ty) {
        p.pos = pixel(tx, ty);
        player_update_chunks(p, w);
    }

    // Replaces the whole set of held keys and clears the move timer before a single run of the
    // input handler, so each call starts alike whatever step came before it.
    void hold(std::set<int> keys) {
        fake::current().down = std::move(keys);
        p.move_timer = 0;
        handle_player_input(p, w);
    }

    World w;
    Player p{};
};

// Tile 400 is 12 * 32 + 16, which puts the tree in chunk (12, 12), far outside the block around
// the player. The mark is made after set_tile has saved, so it can reach the file only through a
// later save.
TEST_F(Streaming, FirstStepLoadsTheBlockAndSavesWhatLiesOutside) {
    const ChunkCoord tree = chunk_of_tile(400, 400);
    set_tile(w, tree_tile, 400, 400);
    mark(w, tree.x, tree.y);
    // Called for its side effect of loading chunk (0, 0).
    get_world_tile(w, 10, 10);
    p.pos = pixel(10, 10);
    ASSERT_EQ(loaded(w), (Keys{{0, 0}, {tree.x, tree.y}}));

    hold({KEY_D});
    EXPECT_EQ(p.pos.x, 176.0f);
    EXPECT_EQ(loaded(w), block(0, 0));
    EXPECT_TRUE(marked_on_disk(tree.x, tree.y)) << "saved before it was dropped";
    for (const auto &[x, y] : block(0, 0)) EXPECT_TRUE(test::exists(test::chunk_file(x, y)));
}

// Tile 31 is the last of chunk column 0 and tile 32 the first of column 1. The block moves from
// columns -1..1 to 0..2, so column -1 must be saved and column 2 created.
TEST_F(Streaming, CrossingIntoTheNextChunkColumnShiftsTheBlock) {
    stand_at(31, 5);
    for (std::int64_t cy = -1; cy <= 1; ++cy) mark(w, -1, cy);

    hold({KEY_D});
    EXPECT_EQ(p.pos.x, 32 * 16.0f);
    EXPECT_EQ(loaded(w), block(1, 0));
    for (std::int64_t cy = -1; cy <= 1; ++cy) {
        EXPECT_TRUE(marked_on_disk(-1, cy)) << cy;
        EXPECT_TRUE(test::exists(test::chunk_file(2, cy))) << cy;
    }
}

// Both keys act in one call, right and then left: 31 to 32 and back to 31. The first step drops
// column -1 and the second loads it again, so the mark survives only if it went through the file.
TEST_F(Streaming, RightAndBackAtABorderReloadsTheColumnJustSaved) {
    stand_at(31, 5);
    mark(w, -1, 1);

    hold({KEY_D, KEY_A});
    EXPECT_EQ(p.pos.x, 31 * 16.0f);
    EXPECT_EQ(loaded(w), block(0, 0));
    EXPECT_EQ(test::field(w.chunks.at(ChunkCoord{-1, 1}).tiles[0][0].atlas_x), MARK)
        << "read back from its file";
    for (std::int64_t cy = -1; cy <= 1; ++cy)
        EXPECT_TRUE(test::exists(test::chunk_file(2, cy))) << "column 2 was loaded and saved";
}

// The step right gives rows -1 to 1 of columns 0 to 2, and the step up then gives rows -2 to 0.
// Chunk (2, 1) belongs only to the block in between, so its file proves that a pass ran after each
// axis.
TEST_F(Streaming, DiagonalStepRunsTwoPasses) {
    stand_at(31, 0);
    hold({KEY_D, KEY_W});
    EXPECT_EQ(p.pos.x, 32 * 16.0f);
    EXPECT_EQ(p.pos.y, -16.0f);
    EXPECT_EQ(loaded(w), block(1, -1));
    // Loaded by the horizontal pass, saved and dropped by the vertical one.
    EXPECT_TRUE(test::exists(test::chunk_file(2, 1)));
}

// Tile -1 lies in chunk -1. Division that rounds toward zero would put it in chunk 0 and leave the
// block where it was.
TEST_F(Streaming, NegativeCoordinatesAreChunksLikeAnyOther) {
    stand_at(0, 0);
    hold({KEY_A});
    EXPECT_EQ(p.pos.x, -16.0f);
    EXPECT_EQ(loaded(w), block(-1, 0));  // columns -2..0, rows -1..1
}

TEST_F(Streaming, ChunkThatCannotBeSavedIsRetriedByTheNextPass) {
    stand_at(31, 5);
    mark(w, -1, 0);
    // Comes after stand_at, so the files of the first block are already written and the marked
    // chunk is the only one with a change to lose.
    test::replace_chunks_dir_by_file();

    testing::internal::CaptureStderr();
    hold({KEY_D});
    testing::internal::GetCapturedStderr();
    // The unchanged chunks of the column lose nothing when dropped: their files are whole.
    const Keys planted = {{-1, 0}};
    EXPECT_EQ(loaded(w), block(1, 0));
    EXPECT_EQ(held(w), planted) << "kept, not lost";

    testing::internal::CaptureStderr();
    // No step is needed: the pass itself tries the held chunk again. It fails again here, but
    // within the same streak, so nothing more is printed.
    player_update_chunks(p, w);
    EXPECT_EQ(test::count_lines(testing::internal::GetCapturedStderr()), 0)
        << "a failure streak is reported once";
    EXPECT_EQ(held(w), planted);

    test::restore_chunks_dir();
    player_update_chunks(p, w);
    EXPECT_EQ(loaded(w), block(1, 0));
    EXPECT_TRUE(held(w).empty());
    EXPECT_TRUE(marked_on_disk(-1, 0));
}

}  // namespace
