// Whatever can lie at a chunk path, loaded by the real store: nothing hangs or crashes, nothing
// readable is destroyed, damaged things are moved aside with one line on stderr, files that
// cannot be read now are left exactly as they are, and the chunk that comes back keeps every
// whole tile record the file held.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

#include "fault_fs.h"
#include "hostile_cases.h"
#include "temp_dir.h"
#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

using namespace hostile;

std::string record_at(const std::string &image, std::size_t k) {
    return image.substr(CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * k, TILE_RECORD_BYTES);
}

const std::string TREE_RECORD("\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\x11\x57\x1e\xff\1\1\1", 23);

std::string image_of(const Chunk &chunk) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    return std::string(bytes.begin(), bytes.end());
}

void put_i64(std::string &s, std::size_t at, std::int64_t v) {
    for (int i = 0; i < 8; ++i)
        s[at + i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
}

// What lies at a path, for comparing before and after: type and content, without following a
// link.
std::string describe(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISREG(st.st_mode)) return "file " + std::to_string(st.st_size) + ":" + read_file(path);
    if (S_ISDIR(st.st_mode)) return "directory holding " + describe(path + "/keep.txt");
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        return "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return "other";
}

// How describe begins for a whole chunk file.
const std::string WHOLE_FILE = "file " + std::to_string(CHUNK_FILE_BYTES) + ":";

// The chunk the load must return: the file's first CHUNK_FILE_BYTES under the requested
// coordinates, or the generated chunk with every whole record the file held copied over it.
std::string expected_image(const std::optional<std::string> &content) {
    std::string image = image_of(generate_chunk(CX, CY));
    const std::string &bytes = content.value_or("");
    if (bytes.size() >= CHUNK_FILE_BYTES) {
        image = bytes.substr(0, CHUNK_FILE_BYTES);
    } else if (bytes.size() >= CHUNK_HEADER_BYTES) {
        const std::size_t whole = (bytes.size() - CHUNK_HEADER_BYTES) / TILE_RECORD_BYTES;
        image.replace(CHUNK_HEADER_BYTES, whole * TILE_RECORD_BYTES,
                      bytes.substr(CHUNK_HEADER_BYTES, whole * TILE_RECORD_BYTES));
    }
    put_i64(image, 0, CX);
    put_i64(image, 8, CY);
    return image;
}

int count_lines(const std::string &s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {
  protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        testing::internal::CaptureStdout();  // the first run's "Data dir" line
        ensure_data_dirs();
        world_ = create_world("test_world");
        testing::internal::GetCapturedStdout();
        // A watchdog: a load that blocks (say, opening a FIFO) ends the test program.
        alarm(10);
    }
    void TearDown() override {
        alarm(0);
        if (HasFailure()) dir_.keep();
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }

    TempDir dir_{"quon-hostile"};
    faults::FaultFs fault_fs_;
    std::string cwd_;
    World world_;
};

TEST_P(HostileFile, LoadsAndSavesWithoutLoss) {
    const HostileCase &c = GetParam();
    c.make(".");
    if (c.fault) faults::fail(c.fault->call, PATH_END, c.fault->err);
    const std::string thing = describe(PATH);
    const std::string outside = describe(OUTSIDE);
    const std::string taken = describe(ASIDE);

    testing::internal::CaptureStderr();
    const Chunk loaded = get_chunk(world_, CX, CY);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(loaded.x, CX);
    EXPECT_EQ(loaded.y, CY);
    const std::string want = expected_image(c.content);
    EXPECT_TRUE(image_of(loaded) == want) << "the returned chunk is not the file's tiles";
    EXPECT_EQ(count_lines(err), c.stderr_lines) << err;
    if (c.stderr_lines > 0) {
        EXPECT_NE(err.find(PATH), std::string::npos) << err;
    }
    EXPECT_EQ(describe(OUTSIDE), outside);

    switch (c.outcome) {
    case Outcome::KEPT:
        EXPECT_EQ(describe(PATH), thing) << "a load wrote over a complete chunk file";
        break;
    case Outcome::MOVED_ASIDE:
        EXPECT_NE(err.find(c.aside), std::string::npos) << err;
        EXPECT_EQ(describe(c.aside), thing) << "the damaged thing was not kept as it was";
        EXPECT_TRUE(describe(PATH) == WHOLE_FILE + want) << "not written at once";
        if (c.aside != ASIDE) {
            EXPECT_EQ(describe(ASIDE), taken);
        }
        break;
    case Outcome::UNWRITABLE:
        EXPECT_EQ(describe(PATH), thing);
        EXPECT_EQ(disk_unsaved_chunks(*world_.disk), (std::vector<ChunkCoord>{ChunkCoord{CX, CY}}));
        break;
    case Outcome::UNREADABLE:
        EXPECT_EQ(err, "Cannot read chunk file " + PATH + ": " + std::strerror(c.fault->err) +
                           "; playing the chunk without saving it\n");
        EXPECT_EQ(describe(PATH), thing) << "a file that could not be read was touched";
        EXPECT_EQ(describe(ASIDE), "nothing");
        EXPECT_EQ(disk_unsaved_chunks(*world_.disk), (std::vector<ChunkCoord>{ChunkCoord{CX, CY}}));
        break;
    }

    // A tree at local (1, 1), then a save of the whole world: the file is replaced, never
    // written through, and the planted tile sits among the tiles as they were read.
    testing::internal::CaptureStderr();
    set_tile(world_, tree_tile, CX * CHUNK_SIZE + 1, CY * CHUNK_SIZE + 1);
    save_world(world_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(record_at(image_of(world_.chunks.at({CX, CY})), 33), TREE_RECORD);
    EXPECT_EQ(describe(OUTSIDE), outside) << "a save wrote through a link";
    if (c.outcome == Outcome::UNWRITABLE || c.outcome == Outcome::UNREADABLE) {
        EXPECT_EQ(describe(PATH), thing) << "a path played without saving was written";
    } else {
        std::string saved = want;
        saved.replace(CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * 33, TILE_RECORD_BYTES, TREE_RECORD);
        EXPECT_TRUE(describe(PATH) == WHOLE_FILE + saved) << "the saved file is not the chunk";
    }
    if (c.outcome == Outcome::MOVED_ASIDE) {
        EXPECT_EQ(describe(c.aside), thing);
    }
    EXPECT_EQ(describe(CHUNKS + "/5_7.chunk"), "nothing");
    EXPECT_EQ(describe(dir_.path() + "/missing.chunk"), "nothing");
    EXPECT_EQ(describe(CHUNKS + "/" + temp_file_name(CX, CY, static_cast<long>(getpid()))),
              "nothing");
}

INSTANTIATE_TEST_SUITE_P(AtAChunkPath, HostileFile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
