// Moving chunks between memory and their files: format, permissions, atomic saves.
#include "world/chunk_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "test_support.h"
#include "world/chunk_file.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

using test::Bytes;

// A chunk unlike a generated one, with type and flag bytes that name no value.
Chunk unusual_chunk(std::int64_t x, std::int64_t y) {
    // The atlas x runs from -40 to -9, so it is negative in every tile; the tint holds the tile's
    // local position.
    Chunk chunk = generate_chunk(x, y);
    for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
            Tile &t = chunk.tiles[lx][ly];
            t.atlas_x = lx - 40;
            t.atlas_y = ly * 1000003;
            t.tint = Color{static_cast<std::uint8_t>(lx), static_cast<std::uint8_t>(ly), 7, 200};
        }
    }
    chunk.tiles[0][0].type = static_cast<TileType>(7);
    chunk.tiles[0][1].flag_a = 9;
    chunk.tiles[31][31].type = NOTHING;
    return chunk;
}

// Saves and waits for the writer: true when the chunk is on disk.
bool saved(const Chunk &chunk, World &w) {
    save_chunk(chunk, w);
    disk_wait(*w.disk);
    const DiskSummary s = disk_summary(*w.disk);
    // The counts are for the whole world, so an earlier chunk still unsaved makes this false too.
    return s.unsaved_chunks == 0 && s.waiting_chunks == 0;
}

class ChunkIo : public test::TempDirTest {};

TEST_F(ChunkIo, SaveWritesTheImageUnderTheChunksOwnName) {
    World w = make_world();
    // Signs go into the file name as they are: (0, -3) is saved as 0_-3.chunk.
    for (const ChunkCoord c : {ChunkCoord{12, 12}, ChunkCoord{-1, 0}, ChunkCoord{0, -3}}) {
        const Chunk chunk = unusual_chunk(c.x, c.y);
        EXPECT_TRUE(saved(chunk, w));
        EXPECT_EQ(test::read_bytes(test::chunk_file(c.x, c.y)), test::encoded(chunk));
    }
    // The temporary files are gone once the saves are done.
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR),
              (std::vector<std::string>{"-1_0.chunk", "0_-3.chunk", "12_12.chunk"}));
}

TEST_F(ChunkIo, MissingFileIsGeneratedAndWrittenWithTheUmaskApplied) {
    World w = make_world();
    // Each mask gets a chunk of its own. A file that exists keeps its permission bits, so reusing
    // one would hide the effect of the later masks.
    int n = 0;
    for (const mode_t mask : {022, 027, 077, 0}) {
        umask(mask);
        const std::int64_t x = n++, y = -5;
        // The capture spans the load and the writer's work: a missing file is normal and must
        // print nothing.
        testing::internal::CaptureStderr();
        const Chunk chunk = load_chunk(x, y, w);
        disk_wait(*w.disk);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(test::encoded(chunk), test::encoded(generate_chunk(x, y)));
        const std::string path = test::chunk_file(x, y);
        EXPECT_EQ(test::read_bytes(path), test::encoded(chunk));
        // Mask 027 gives 0640 and 077 gives 0600; with mask 0 the mode is still 0644, not 0666.
        EXPECT_EQ(test::file_mode(path), 0644 & ~mask) << std::oct << mask;
    }
}

TEST_F(ChunkIo, ExistingFileKeepsItsPermissionBits) {
    World w = make_world();
    const Chunk chunk = generate_chunk(2, 2);
    ASSERT_TRUE(saved(chunk, w));
    const std::string path = test::chunk_file(2, 2);
    // Also under a mask other than the one in force at the first save.
    for (const mode_t mask : {022, 077, 027}) {
        umask(mask);
        // 0666 under mask 077 tells most: a file newly created under that mask has no bits for
        // group or others, so the old file's bits must be carried over.
        for (const mode_t bits : {0600, 0644, 0666, 0640}) {
            ASSERT_EQ(chmod(path.c_str(), bits), 0);
            ASSERT_TRUE(saved(chunk, w));
            EXPECT_EQ(test::file_mode(path), bits) << std::oct << bits << " mask " << mask;
        }
    }
}

TEST_F(ChunkIo, LoadedChunkSavedUnchangedReproducesItsFile) {
    World w = make_world();
    const Bytes image = test::encoded(unusual_chunk(-3, 8));
    const std::string path = test::chunk_file(-3, 8);
    test::write_bytes(path, image);
    // Replacing the file with an equal one would leave the bytes the same but change the inode, so
    // that is what the test compares.
    const ino_t before = test::pinned_inodes(test::CHUNKS_DIR).at("-3_8.chunk");

    const Chunk loaded = load_chunk(-3, 8, w);
    EXPECT_EQ(test::inode(path), before) << "a complete file is not rewritten by its load";
    EXPECT_EQ(test::encoded(loaded), image);
    // Values that name no type or flag must survive the load, or saving the chunk again would
    // change the player's file.
    EXPECT_EQ(static_cast<int>(loaded.tiles[0][0].type), 7);
    EXPECT_EQ(loaded.tiles[0][1].flag_a, 9);

    ASSERT_TRUE(saved(loaded, w));
    EXPECT_EQ(test::read_bytes(path), image);
}

TEST_F(ChunkIo, LongerFileLoadsFromItsFirstBytesAndIsSavedAtFullSizeOnly) {
    World w = make_world();
    const Bytes image = test::encoded(unusual_chunk(1, 1));
    Bytes longer = image;
    longer.insert(longer.end(), 100, 0xAB);
    const std::string path = test::chunk_file(1, 1);
    test::write_bytes(path, longer);

    const Chunk loaded = load_chunk(1, 1, w);
    EXPECT_EQ(test::encoded(loaded), image);
    // The load leaves the 100 extra bytes on disk; it takes the save below to drop them.
    EXPECT_EQ(test::file_size(path), longer.size());
    ASSERT_TRUE(saved(loaded, w));
    EXPECT_EQ(test::read_bytes(path), image);
}

TEST_F(ChunkIo, FileOfOtherCoordinatesIsTakenInUnderItsName) {
    World w = make_world();
    // The image says (9, -9) but lies under the name of (3, 4), and the name must win.
    const Chunk other = unusual_chunk(9, -9);
    const std::string path = test::chunk_file(3, 4);
    test::write_bytes(path, test::encoded(other));

    testing::internal::CaptureStderr();
    Chunk loaded = load_chunk(3, 4, w);
    const std::string err = testing::internal::GetCapturedStderr();
    // Exactly one line is reported, and it names the file.
    EXPECT_EQ(test::count_lines(err), 1);
    EXPECT_NE(err.find(path), std::string::npos) << err;

    EXPECT_EQ(test::field(loaded.x), 3);
    EXPECT_EQ(test::field(loaded.y), 4);
    // With the image's own coordinates put back, comparing the whole encodings compares the tiles.
    // This copy would now be saved as (9, -9), so the save below loads the chunk again.
    loaded.x = other.x;
    loaded.y = other.y;
    EXPECT_EQ(test::encoded(loaded), test::encoded(other)) << "tiles are the file's";

    // Its save goes back to its own file, never to the other chunk's.
    ASSERT_TRUE(saved(load_chunk(3, 4, w), w));
    EXPECT_FALSE(test::exists(test::chunk_file(9, -9)));
    // From here on `saved` is these bytes and hides the helper function of that name.
    const Bytes saved = test::read_bytes(path);
    Chunk expected = other;
    expected.x = 3;
    expected.y = 4;
    EXPECT_EQ(saved, test::encoded(expected));
}

TEST_F(ChunkIo, TemporaryFilesAreNeverChunkFilesAndStrayOnesAreRemoved) {
    ChunkCoord c;
    // Temporary names carry the process id. If one parsed as a chunk name, a half-written file
    // could be taken for a chunk.
    EXPECT_FALSE(parse_chunk_file_name(temp_file_name(0, 0, static_cast<long>(getpid())), c));
    EXPECT_FALSE(parse_chunk_file_name(temp_file_name(-1, 12, static_cast<long>(getpid())), c));
    EXPECT_TRUE(is_temp_file_name(temp_file_name(-1, 12, static_cast<long>(getpid()))));
    EXPECT_FALSE(is_temp_file_name(chunk_file_name(-1, 12)));

    World w = make_world();
    const std::string dir = test::CHUNKS_DIR;
    test::write_bytes(dir + "/0_0.chunk", test::encoded(generate_chunk(0, 0)));
    // One leftover is shorter than a chunk and the next has the full size of one whose file is
    // missing. Both must go: a full size does not turn a leftover into a chunk.
    test::write_bytes(dir + "/" + temp_file_name(0, 0, static_cast<long>(getpid())), Bytes(100, 1));
    test::write_bytes(dir + "/" + temp_file_name(-7, 3, static_cast<long>(getpid())),
                      Bytes(CHUNK_FILE_BYTES, 2));
    test::write_bytes(dir + "/.3_-3.chunk.tmp", Bytes(7, 2));  // the older form
    test::write_bytes(dir + "/0_0.chunk.damaged", Bytes(5, 3));
    test::write_bytes(dir + "/notes.txt", Bytes(5, 4));
    // The old world still exists while create_world runs, since the assignment comes after it, so
    // its lock has to be given up first.
    disk_unlock(*w.disk);
    w = create_world("test_world");
    // Start-up clears temporary files and nothing else: the damaged copy and the unrelated file
    // stay.
    EXPECT_EQ(test::list_dir(dir),
              (std::vector<std::string>{"0_0.chunk", "0_0.chunk.damaged", "notes.txt"}));

    // A temporary name that is taken after start-up may be another process's: the save
    // passes over it and leaves it alone.
    const std::string taken = dir + "/" + temp_file_name(5, 5, static_cast<long>(getpid()));
    // Written after create_world, so the start-up cleaning does not remove it.
    test::write_bytes(taken, Bytes(10, 5));
    EXPECT_TRUE(saved(generate_chunk(5, 5), w));
    EXPECT_EQ(test::file_size(test::chunk_file(5, 5)), CHUNK_FILE_BYTES);
    EXPECT_EQ(test::read_bytes(taken), Bytes(10, 5));
    // The three files kept above, the taken temporary name and 5_5.chunk make five.
    EXPECT_EQ(test::list_dir(dir).size(), 5u) << "no temporary file of the save is left";
}

}  // namespace
