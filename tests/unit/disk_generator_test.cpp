// The disk layer regenerates only with the generator its opener hands it: a missing or damaged
// file is loaded, read ahead, and judged lost or not after a failed save, all from the chunk
// that generator makes, never from the game's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fault_fs.h"
#include "test_support.h"
#include "world/chunk_file.h"
#include "world/disk/disk.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/world.h"

namespace {

using faults::Call;
using test::Bytes;

// A world of trees: unlike the game's generator in every tile but its one tree.
Chunk forest(std::int64_t x, std::int64_t y) {
    Chunk chunk = generate_chunk(x, y);
    for (int lx = 0; lx < CHUNK_SIZE; ++lx)
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) chunk.tiles[lx][ly] = tree_tile;
    return chunk;
}

ChunkBytes image_of(const Chunk &chunk) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    return bytes;
}

class DiskGenerator : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        w = make_world();
        // The same world, opened again by an opener with a generator of its own.
        disk_unlock(*w.disk);
        w.disk = disk_open(test::WORLD_DIR, forest);
        ASSERT_EQ(disk_lock(*w.disk).status, LockStatus::LOCKED);
    }
    void TearDown() override {
        disk_unlock(*w.disk);
        w = World{};
        set_read_ahead_mode(ReadAheadMode::OFF);
        TempDirTest::TearDown();
    }

    World w;
};

TEST_F(DiskGenerator, MakesAMissingChunkAndFillsWhatADamagedFileLacks) {
    // Half of the game's own chunk (1, 0): whole tile records first, then nothing.
    const Bytes game_chunk = test::encoded(generate_chunk(1, 0));
    test::write_bytes(test::chunk_file(1, 0),
                      Bytes(game_chunk.begin(), game_chunk.begin() + CHUNK_FILE_BYTES / 2));

    const Chunk missing = get_chunk(w, 0, 0);
    const Chunk damaged = get_chunk(w, 1, 0);
    disk_wait(*w.disk);

    EXPECT_EQ(test::encoded(missing), test::encoded(forest(0, 0)));
    EXPECT_EQ(test::read_bytes(test::chunk_file(0, 0)), test::encoded(forest(0, 0)))
        << "its first save";
    EXPECT_EQ(damaged.tiles[0][0].type, generate_chunk(1, 0).tiles[0][0].type) << "from the file";
    EXPECT_EQ(damaged.tiles[31][31].type, tree_tile.type) << "from the generator handed down";
}

TEST_F(DiskGenerator, ReadsAheadTheChunkItMakes) {
    set_read_ahead_mode(ReadAheadMode::STEPPED);
    disk_unlock(*w.disk);
    w.disk = disk_open(test::WORLD_DIR, forest);
    disk_read_ahead(*w.disk, 0, 0, ReadAheadArea::BLOCK_AND_RING);
    disk_read_ahead_settle(*w.disk);

    ChunkOnDisk ahead;
    ASSERT_TRUE(disk_fetch(*w.disk, {-1, 0}, ahead));
    EXPECT_EQ(ahead.file.state, ChunkFileState::MISSING);
    EXPECT_EQ(test::encoded(ahead.chunk), test::encoded(forest(-1, 0)));
}

TEST_F(DiskGenerator, JudgesAFailedSaveLostByTheChunkItMakes) {
    faults::FaultFs fault_fs;
    faults::fail(Call::OPEN, ".tmp", EIO);
    testing::internal::CaptureStderr();  // "Cannot save chunk file ..."

    // No file: loading again gives what the generator makes, so only the other image is lost.
    disk_save(*w.disk, 0, 0, image_of(forest(0, 0)));
    disk_save(*w.disk, 1, 0, image_of(generate_chunk(1, 0)));
    disk_wait(*w.disk);
    disk_poll(*w.disk, 0);
    EXPECT_EQ(disk_unsaved_chunks(*w.disk), (std::vector<ChunkCoord>{{1, 0}}));

    // Quitting at once, with saves still queued, names only what the generator would not make.
    disk_save(*w.disk, 2, 0, image_of(forest(2, 0)));
    disk_save(*w.disk, 3, 0, image_of(generate_chunk(3, 0)));
    std::vector<std::string> lost;
    for (const LostChunk &chunk : disk_abandon(*w.disk)) lost.push_back(chunk.path);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lost, (std::vector<std::string>{test::chunk_file(1, 0), test::chunk_file(3, 0)}));
}

}  // namespace
