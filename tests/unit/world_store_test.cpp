// The world chunk store: loading on first use, set_tile saves, unloading, and world saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "rename_spy.h"
#include "test_support.h"
#include "world/chunk_file.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/world.h"

namespace {

using test::Bytes;

class WorldStore : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The list is a global that outlives each test, so renames from an earlier test would
        // otherwise be counted in this one.
        spy::renames.clear();
    }
};

// With the file removed, a second lookup that went to disk would write it anew and return a chunk
// without the 77. The same address, the value and the still missing file together show that the
// store answered from memory.
TEST_F(WorldStore, ChunkIsLoadedOnceAndLookedUpAfterwards) {
    World w = make_world();
    Chunk &first = get_chunk(w, 4, -2);
    first.tiles[0][0].atlas_x = 77;  // in memory only
    ASSERT_EQ(unlink(test::chunk_file(4, -2).c_str()), 0);

    Chunk &second = get_chunk(w, 4, -2);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(test::field(second.tiles[0][0].atlas_x), 77);
    EXPECT_EQ(w.chunks.size(), 1u);
    EXPECT_FALSE(test::exists(test::chunk_file(4, -2))) << "the second lookup touched no file";
}

TEST_F(WorldStore, TilePositionsFindTheirChunkAndLocalTile) {
    World w = make_world();
    struct Case {
        std::int64_t x, y;
        ChunkCoord chunk;
        int lx, ly;
    };
    constexpr int S = CHUNK_SIZE;
    // Chunk numbers round down, so local positions stay within 0 to 31: tile -33 is -2 * 32 + 31,
    // chunk -2 and local 31.
    const Case cases[] = {{-1, -1, {-1, -1}, S - 1, S - 1},
                          {12 * S + S / 2, 12 * S + S / 2, {12, 12}, S / 2, S / 2},  // (400, 400)
                          {-S - 1, 5, {-2, 0}, S - 1, 5}};
    for (const Case &c : cases) {
        // Has to come before the lookup in w.chunks, since it is what loads the chunk; at() throws
        // for a chunk that is not there.
        Tile &tile = get_world_tile(w, c.x, c.y);
        Chunk &chunk = w.chunks.at(c.chunk);
        EXPECT_EQ(&tile, &chunk.tiles[c.lx][c.ly]) << c.x << "," << c.y;
    }
}

// x = -33 is local 31 of chunk -2. Loading a chunk without a file writes it as generated, and
// set_tile then writes it again with the tree, so two renames are expected and their contents tell
// them apart.
TEST_F(WorldStore, SetTileOnAChunkWithoutFileWritesGeneratedThenChanged) {
    World w = make_world();
    set_tile(w, tree_tile, -33, 5);

    const std::string path = test::chunk_file(-2, 0);
    const auto writes = spy::renames_to(path);
    ASSERT_EQ(writes.size(), 2u);
    Chunk changed = generate_chunk(-2, 0);
    EXPECT_EQ(writes[0].contents, test::encoded(changed));
    changed.tiles[31][5] = tree_tile;
    EXPECT_EQ(writes[1].contents, test::encoded(changed));
    EXPECT_EQ(test::read_bytes(path), test::encoded(changed));
    // Computes the place by hand, independent of the encoder: 16 + 23 * 997 + 20 = 22967, where 20
    // is the type's offset within a record.
    EXPECT_EQ(test::read_bytes(path).at(16 + 23 * (31 * 32 + 5) + 20), WALL);

    // The same tile again still rewrites the file.
    set_tile(w, tree_tile, -33, 5);
    EXPECT_EQ(spy::renames_to(path).size(), 3u);
    EXPECT_EQ(w.chunks.size(), 1u);
}

TEST_F(WorldStore, UnloadOfAnAbsentChunkWritesNothing) {
    World w = make_world();
    get_chunk(w, 0, 0);
    // Loading chunk (0, 0) has just written its file; without the clear that rename would be taken
    // for one made by the unload.
    spy::renames.clear();
    unload_chunk(ChunkCoord{1, 0}, w);
    EXPECT_TRUE(spy::renames.empty());
    EXPECT_EQ(w.chunks.size(), 1u);
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"0_0.chunk"});
}

TEST_F(WorldStore, UnloadSavesThenDropsAndTheNextLookupReadsItBack) {
    World w = make_world();
    // A change through the returned reference saves nothing by itself, so the tree can reach the
    // file only through the unload below.
    get_chunk(w, 3, 3).tiles[1][2] = tree_tile;  // not yet on disk
    unload_chunk(ChunkCoord{3, 3}, w);
    EXPECT_TRUE(w.chunks.empty());
    const Bytes saved = test::read_bytes(test::chunk_file(3, 3));
    EXPECT_EQ(test::tile_record(saved, 1, 2), test::tile_bytes(tree_tile));
    EXPECT_EQ(get_chunk(w, 3, 3).tiles[1][2].type, WALL);
}

TEST_F(WorldStore, ChunkWhoseSaveFailsIsHeldUntilSavedAndReportedOncePerStreak) {
    World w = make_world();
    get_chunk(w, 0, 0).tiles[7][7] = tree_tile;
    // Loaded while the directory is still in place, so its generated form is on disk before the
    // second failure streak, further down, changes it.
    get_chunk(w, 1, 0);
    test::replace_chunks_dir_by_file();

    testing::internal::CaptureStderr();
    // In each pass the save fails, the disk layer keeps the image, and get_chunk takes the tree
    // back from there rather than from the older file. Three failures in a row make one streak and
    // so one line.
    for (int pass = 0; pass < 3; ++pass) {
        unload_chunk(ChunkCoord{0, 0}, w);
        EXPECT_FALSE(w.chunks.contains(ChunkCoord{0, 0})) << "the store drops it";
        EXPECT_EQ(get_chunk(w, 0, 0).tiles[7][7].type, WALL) << "and gets its newest image back";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::count_lines(err), 1) << "one line per failure streak: " << err;
    EXPECT_NE(err.find(test::chunk_file(0, 0)), std::string::npos) << err;
    EXPECT_NE(err.find("chunks directory was moved or replaced"), std::string::npos) << err;
    EXPECT_EQ(disk_unsaved_chunks(*w.disk), (std::vector<ChunkCoord>{ChunkCoord{0, 0}}));

    test::restore_chunks_dir();
    testing::internal::CaptureStderr();
    // The last pass of the loop left the chunk loaded again, so this unload has something to save.
    // Its success empties the held list and ends the streak.
    unload_chunk(ChunkCoord{0, 0}, w);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(w.chunks.contains(ChunkCoord{0, 0}));
    EXPECT_TRUE(disk_unsaved_chunks(*w.disk).empty());
    EXPECT_EQ(test::read_bytes(test::chunk_file(0, 0)).at(16 + 23 * (7 * 32 + 7) + 20), WALL);

    // A new failure starts a new streak, with its own line.
    get_chunk(w, 1, 0).tiles[2][2] = tree_tile;
    // Fails the saves again after a success, so the next failure counts as new. The two unloads
    // below share that second streak and must print a single line.
    test::replace_chunks_dir_by_file();
    testing::internal::CaptureStderr();
    unload_chunk(ChunkCoord{1, 0}, w);
    get_chunk(w, 1, 0);
    unload_chunk(ChunkCoord{1, 0}, w);
    EXPECT_EQ(test::count_lines(testing::internal::GetCapturedStderr()), 1);
    EXPECT_EQ(disk_unsaved_chunks(*w.disk), (std::vector<ChunkCoord>{ChunkCoord{1, 0}}));
}

// The file already holds the same bytes as memory, so there is no change to keep and the failed
// save leaves nothing on the held list.
TEST_F(WorldStore, AnUnchangedChunkWhoseSaveFailsIsDropped) {
    World w = make_world();
    get_chunk(w, 1, 0);  // as generated, and on disk
    test::replace_chunks_dir_by_file();
    testing::internal::CaptureStderr();
    unload_chunk(ChunkCoord{1, 0}, w);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(disk_unsaved_chunks(*w.disk).empty()) << "loading it again loses nothing";
}

TEST_F(WorldStore, ChunksOfAMissingChunksDirectoryAreGeneratedAndPlayed) {
    World w = make_world();
    test::replace_chunks_dir_by_file();
    testing::internal::CaptureStderr();
    // Both the first write of the generated chunk and the write of the change fail here, yet one
    // line is expected. The tree must still be in memory afterwards.
    set_tile(w, tree_tile, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::count_lines(err), 1) << err;
    EXPECT_EQ(get_world_tile(w, 0, 0).type, WALL);
    // The neighbouring tile shows that the rest of the chunk was generated: nothing_tile has type
    // FOLIAGE.
    EXPECT_EQ(get_world_tile(w, 1, 0).type, FOLIAGE);
}

// True only for a normal exit with a non-zero code; a process killed by a signal does not count.
bool failed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST_F(WorldStore, SaveWorldWithoutItsDirectoryEndsTheProcess) {
    World w = make_world();
    get_chunk(w, 0, 0);
    std::filesystem::remove_all(test::WORLD_DIR);
    // EXPECT_EXIT runs the call in a child process, so the test process and its world live on for
    // the second check.
    EXPECT_EXIT(save_world(w), failed, "World has invalid data_path");
    // A regular file in its place is no directory either.
    test::write_bytes(test::WORLD_DIR, Bytes(1, 0));
    EXPECT_EXIT(save_world(w), failed, "World has invalid data_path");
}

TEST_F(WorldStore, SaveWorldWritesEveryLoadedChunkThroughALinkedDirectory) {
    World w = make_world();
    get_chunk(w, 0, 0).tiles[0][0] = tree_tile;
    get_chunk(w, -1, 5);
    ASSERT_EQ(rename(test::WORLD_DIR, "moved_world"), 0);
    // A relative link target is resolved from the link's own directory, data/worlds, so two levels
    // up is the test's working directory, where moved_world now lies.
    ASSERT_EQ(symlink("../../moved_world", test::WORLD_DIR), 0);
    // The spy also records the test's own rename of the world directory, besides the writes made
    // by loading, so the list is emptied just before the save.
    spy::renames.clear();

    save_world(w);
    // One rename for each loaded chunk: (-1, 5) is rewritten although nothing in it has changed.
    EXPECT_EQ(spy::renames.size(), 2u);
    // Reads through the real directory instead of the link, which shows that the save went into
    // the target and did not replace the link.
    EXPECT_EQ(test::read_bytes("moved_world/chunks/0_0.chunk"),
              test::encoded(w.chunks.at(ChunkCoord{0, 0})));
    EXPECT_EQ(test::file_size("moved_world/chunks/-1_5.chunk"), CHUNK_FILE_BYTES);

    // With nothing loaded only the directory is tested.
    w.chunks.clear();
    spy::renames.clear();
    save_world(w);
    EXPECT_TRUE(spy::renames.empty());
}

}  // namespace
