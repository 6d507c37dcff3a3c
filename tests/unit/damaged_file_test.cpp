// Whatever lies at a chunk path and is not a complete chunk file is moved aside, never
// overwritten, and the chunk is generated with every whole tile record it held. (A file that
// merely cannot be read is not damaged: see disk_faults_test.)
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "fault_fs.h"
#include "test_support.h"
#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/disk/disk_testing.h"
#include "world/generator.h"
#include "world/world.h"

namespace {

using test::Bytes;

// What can lie at a chunk path. Only FILE has bytes that can be recovered.
enum class Kind { FILE, DIRECTORY, FIFO, SOCKET };

struct Case {
    const char *name;
    Kind kind;
    std::size_t size;  // bytes of a file kind
};

// GoogleTest finds this by its name and arguments and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// An image whose every record differs from the generated ones, holding other coordinates.
Bytes source_image() {
    Chunk chunk = generate_chunk(50, 50);
    for (int lx = 0; lx < CHUNK_SIZE; ++lx)
        for (int ly = 0; ly < CHUNK_SIZE; ++ly)
            chunk.tiles[lx][ly] = Tile{lx, ly, {1, 2, 3, 4}, WALL, 1, 0};
    return test::encoded(chunk);
}

// The generated chunk of (x, y) with the first `size` bytes of the image laid over its tiles.
Bytes expected_file(std::int64_t x, std::int64_t y, std::size_t size) {
    Chunk chunk = generate_chunk(x, y);
    const Bytes image = source_image();
    // Only complete records count: 67 bytes are a 16-byte header, two records of 23 and 5 bytes
    // left over, so two tiles come from the image and the rest stay generated. Sizes 0 and 16 give
    // a purely generated chunk.
    decode_whole_tiles(image.data(), size, chunk);
    return test::encoded(chunk);
}

void make_socket(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, because strcpy also writes the terminating NUL into this fixed array.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << path;
    close(fd);  // the socket file stays
}

void make_thing(const Case &c, const std::string &path) {
    switch (c.kind) {
    case Kind::FILE: {
        const Bytes image = source_image();
        // Takes the first c.size bytes, so the size must not exceed that of a complete chunk file.
        test::write_bytes(path, Bytes(image.begin(), image.begin() + c.size));
        break;
    }
    case Kind::DIRECTORY:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        // The file inside lets expect_thing check that the directory was moved with its contents.
        test::write_bytes(path + "/inside", Bytes(3, 7));
        break;
    case Kind::FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Kind::SOCKET: make_socket(path); break;
    }
}

// The thing, unchanged, at `moved`.
void expect_thing(const Case &c, const std::string &moved) {
    struct stat st;
    // lstat looks at the entry without opening it; opening the FIFO to read could block for want
    // of a writer.
    ASSERT_EQ(lstat(moved.c_str(), &st), 0) << moved;
    switch (c.kind) {
    case Kind::FILE: {
        ASSERT_TRUE(S_ISREG(st.st_mode));
        const Bytes image = source_image();
        EXPECT_EQ(test::read_bytes(moved), Bytes(image.begin(), image.begin() + c.size));
        break;
    }
    case Kind::DIRECTORY:
        ASSERT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(test::read_bytes(moved + "/inside"), Bytes(3, 7));
        break;
    case Kind::FIFO: EXPECT_TRUE(S_ISFIFO(st.st_mode)); break;
    case Kind::SOCKET: EXPECT_TRUE(S_ISSOCK(st.st_mode)); break;
    }
}

std::size_t whole_bytes(const Case &c) {
    return c.kind == Kind::FILE ? c.size : 0;  // nothing is read from the others
}

class DamagedFile : public test::TempDirTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DamagedFile, IsMovedAsideAndTheChunkRebuiltFromItsWholeRecords) {
    const Case c = GetParam();
    World w = make_world();
    const std::string path = test::chunk_file(2, -1);
    make_thing(c, path);

    alarm(20);  // a load that blocks (say, on the FIFO) fails the test instead of hanging
    testing::internal::CaptureStderr();
    const Chunk loaded = get_chunk(w, 2, -1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Cancels the timer, which would otherwise kill the whole test process during a later test.
    alarm(0);

    // One line must name both the chunk path and the place where the damaged thing went.
    EXPECT_EQ(test::count_lines(err), 1) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find(path + ".damaged"), std::string::npos) << err;
    expect_thing(c, path + ".damaged");

    const Bytes expected = expected_file(2, -1, whole_bytes(c));
    // The tiles in memory and the file at the path are both compared with the same bytes. Nothing
    // in this test asks for a save, so the load itself has to write the rebuilt file.
    EXPECT_EQ(test::encoded(loaded), expected);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(test::read_bytes(path), expected);
    // Once the thing is out of the way the path can be written again, so the chunk must not count
    // as unsaveable.
    EXPECT_EQ(disk_summary(*w.disk).unsaveable_chunks, 0u);
}

// The sizes fall on either side of a record boundary: nothing, a bare header, two records and part
// of a third, and all but the last byte, which costs only the last record.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFile,
    ::testing::Values(Case{"Empty", Kind::FILE, 0}, Case{"HeaderOnly", Kind::FILE, 16},
                      Case{"TwoRecordsAndABit", Kind::FILE, 16 + 2 * 23 + 5},
                      Case{"OneByteShort", Kind::FILE, CHUNK_FILE_BYTES - 1},
                      Case{"Directory", Kind::DIRECTORY, 0}, Case{"Fifo", Kind::FIFO, 0},
                      Case{"Socket", Kind::SOCKET, 0}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

class DamagedFileNames : public test::TempDirTest {};

TEST_F(DamagedFileNames, TakenAsideNamesAreNeverReplaced) {
    World w = make_world();
    const std::string path = test::chunk_file(0, 0);
    // The three files differ in length and content, so the checks below can tell which one ended
    // up under which name.
    test::write_bytes(path + ".damaged", Bytes(1, 1));
    test::write_bytes(path + ".damaged.1", Bytes(2, 2));
    test::write_bytes(path, Bytes(16, 3));

    testing::internal::CaptureStderr();
    get_chunk(w, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // With ".damaged" and ".damaged.1" taken, the next number is used.
    EXPECT_NE(err.find(path + ".damaged.2"), std::string::npos) << err;
    EXPECT_EQ(test::read_bytes(path + ".damaged"), Bytes(1, 1));
    EXPECT_EQ(test::read_bytes(path + ".damaged.1"), Bytes(2, 2));
    EXPECT_EQ(test::read_bytes(path + ".damaged.2"), Bytes(16, 3));
    // The 16 bytes held no whole record, so the new file equals the generated chunk.
    EXPECT_EQ(test::read_bytes(path), test::encoded(generate_chunk(0, 0)));
}

TEST_F(DamagedFileNames, WhatCannotBeMovedAsideIsPlayedButNeverWritten) {
    World w = make_world();
    const std::string path = test::chunk_file(0, 0);
    const Bytes image = source_image();
    // 16 + 23 + 3 = 42 bytes, so the last 3 belong to a record that is cut short and ignored.
    const Bytes damaged(image.begin(), image.begin() + 16 + 23 + 3);  // one whole record
    test::write_bytes(path, damaged);
    faults::FaultFs fault_fs;
    // Makes the move aside fail while the file itself can still be read.
    faults::fail(faults::Call::RENAME, ".damaged", EACCES);

    testing::internal::CaptureStderr();
    const Chunk loaded = get_chunk(w, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::count_lines(err), 1) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    // The whole record is recovered in memory even though the file had to stay where it was.
    EXPECT_EQ(test::encoded(loaded), expected_file(0, 0, damaged.size()));
    // The chunk is listed as unsaved from the load on, before the player has changed anything.
    EXPECT_EQ(disk_unsaved_chunks(*w.disk), (std::vector<ChunkCoord>{ChunkCoord{0, 0}}));

    // Even once the directory takes renames again, this run leaves the path alone.
    faults::clear_faults();
    testing::internal::CaptureStderr();
    // The edit gives the chunk something worth saving; the unload and the save that follow are the
    // two occasions on which it could be written over the damaged file.
    set_tile(w, tree_tile, 5, 5);
    unload_chunk(ChunkCoord{0, 0}, w);
    save_world(w);
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(get_world_tile(w, 5, 5).type, WALL) << "the chunk is still played";
    // The damaged file is still the only copy of its bytes, so it must be the same to the byte,
    // and the listing below shows that no file was left beside it.
    EXPECT_EQ(test::read_bytes(path), damaged);
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"0_0.chunk"});
}

}  // namespace
