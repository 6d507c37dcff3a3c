// Chunk file names and the directory steps of start-up and world creation.
#include "world/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

#include "test_support.h"
#include "world/disk/disk_dirs.h"
#include "world/disk/disk_testing.h"
#include "world/world.h"

namespace {

TEST(Paths, ChunkFileNamesArePlainDecimal) {
    // The lowest 64-bit value has no positive counterpart, so a formatter or parser that negates
    // first would overflow on it.
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t x, y;
        const char *name;
    };
    const Case cases[] = {{12, 12, "12_12.chunk"},
                          {-1, 0, "-1_0.chunk"},
                          {0, -3, "0_-3.chunk"},
                          {min, 7, "-9223372036854775808_7.chunk"}};
    // Both directions are checked on the same pair, so a name written for a chunk is known to lead
    // back to that chunk.
    for (const Case &c : cases) {
        EXPECT_EQ(chunk_file_name(c.x, c.y), c.name);
        // Starts at (0, 0), which is none of the cases, so a parser that returned true without
        // storing its result would fail the comparison below.
        ChunkCoord parsed{};
        EXPECT_TRUE(parse_chunk_file_name(c.name, parsed)) << c.name;
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        EXPECT_EQ(parsed, (ChunkCoord{c.x, c.y})) << c.name;
    }
    EXPECT_EQ(chunk_path("data/worlds/test_world", 12, 12),
              "data/worlds/test_world/chunks/12_12.chunk");
}

TEST(Paths, NamesThatNoChunkHas) {
    // A chunk has exactly one spelling. Were "01_0.chunk" or "+1_0.chunk" accepted, several files
    // could claim chunk (1, 0). The damaged and .tmp names must be refused too, or set-aside and
    // half-written files would pass for chunks.
    for (const char *name :
         {"+1_0.chunk", "01_0.chunk", "-0_0.chunk", "1_0.chunk.damaged", "1_0.chunk.damaged.1",
          ".1_0.chunk.tmp", "1_.chunk", "_1.chunk", "1 _0.chunk", "1_0.chunk.", "1_0", ".chunk"}) {
        ChunkCoord c{};
        EXPECT_FALSE(parse_chunk_file_name(name, c)) << name;
    }
}

class Directories : public test::TempDirTest {};

TEST_F(Directories, FirstRunMakesEveryDirectoryAndSaysSoOnce) {
    // Fixes the mask so that the modes below are predictable: 0775 with 002 masked out is still
    // 0775, while a mask of 022 would give 0755.
    umask(002);
    // Runs before the capture, so the captured text belongs to create_world alone.
    ensure_data_dirs();
    testing::internal::CaptureStdout();
    World w = create_world("test_world");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Data dir: data/worlds/test_world does not exist\n");
    EXPECT_EQ(w.data_path, "data/worlds/test_world");
    EXPECT_TRUE(w.chunks.empty());
    for (const char *dir : {"data", "data/worlds", test::WORLD_DIR, test::CHUNKS_DIR}) {
        EXPECT_TRUE(disk_is_directory(dir)) << dir;
        EXPECT_EQ(test::file_mode(dir), 0775u) << dir;
    }
    EXPECT_TRUE(test::list_dir(test::CHUNKS_DIR).empty()) << "no chunk is written";

    // A second run finds everything in place.
    disk_unlock(*w.disk);
    ensure_data_dirs();
    testing::internal::CaptureStdout();
    create_world("test_world");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The message depends on the world's own directory being absent. With that in place and just
// chunks/ missing, the directory is made silently.
TEST_F(Directories, MissingChunksDirectoryIsMadeWithoutALine) {
    ASSERT_EQ(mkdir("data", 0755), 0);
    ASSERT_EQ(mkdir("data/worlds", 0755), 0);
    ASSERT_EQ(mkdir(test::WORLD_DIR, 0755), 0);
    testing::internal::CaptureStdout();
    create_world("test_world");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(disk_is_directory(test::CHUNKS_DIR));
}

TEST_F(Directories, SymbolicLinksToDirectoriesCountAsPresent) {
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(symlink("elsewhere", "data"), 0);
    // data is a link here, so making data/worlds through it has to produce elsewhere/worlds.
    ensure_data_dirs();
    struct stat st;
    // lstat looks at the link itself, which shows it was kept and not replaced by a real
    // directory.
    ASSERT_EQ(lstat("data", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(disk_is_directory("elsewhere/worlds"));
    // Checked before and after the link is made: a missing name and a link to a missing target
    // both count as no directory.
    EXPECT_FALSE(disk_is_directory("dangling"));
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    EXPECT_FALSE(disk_is_directory("dangling"));
}

}  // namespace
