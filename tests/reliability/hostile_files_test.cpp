// Whatever can lie at a chunk path, loaded by the real store: nothing hangs or crashes, nothing
// readable is destroyed, damaged things are moved aside with one line on stderr, and the
// chunk that comes back keeps every whole tile record the file held.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

#include "temp_dir.h"
#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/disk/names.h"
#include "world/generator.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

constexpr std::int64_t CX = 3;
constexpr std::int64_t CY = -2;
const std::string CHUNKS = "data/worlds/test_world/chunks";
const std::string PATH = CHUNKS + "/3_-2.chunk";
const std::string ASIDE = PATH + ".damaged";
const std::string OUTSIDE = "outside.chunk";  // beside data/, outside the world

void put_i64(std::string &s, std::size_t at, std::int64_t v) {
    for (int i = 0; i < 8; ++i)
        s[at + i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
}

std::string record_at(const std::string &image, std::size_t k) {
    return image.substr(CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * k, TILE_RECORD_BYTES);
}

// A file image written byte by byte, not by the encoder under test: every record differs from
// the generator's and from every other record.
std::string crafted_image(std::int64_t x, std::int64_t y) {
    std::string s(CHUNK_FILE_BYTES, '\0');
    put_i64(s, 0, x);
    put_i64(s, 8, y);
    for (std::size_t k = 0; k < 1024; ++k) {
        const std::size_t at = CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * k;
        put_i64(s, at, static_cast<std::int64_t>(k) + 1000);
        put_i64(s, at + 8, -static_cast<std::int64_t>(k));
        s[at + 16] = static_cast<char>(k);
        s[at + 17] = static_cast<char>(k >> 8);
        s[at + 18] = 5;
        s[at + 19] = static_cast<char>(255);
        s[at + 20] = static_cast<char>(k % 3);
        s[at + 21] = static_cast<char>(k % 2);
        s[at + 22] = 1;
    }
    return s;
}

const std::string TREE_RECORD("\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\x11\x57\x1e\xff\1\1\1", 23);

std::string image_of(const Chunk &chunk) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    return std::string(bytes.begin(), bytes.end());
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

void link_to(const std::string &target) { ASSERT_EQ(symlink(target.c_str(), PATH.c_str()), 0); }

void make_socket() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, PATH.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
}

enum class Outcome {
    KEPT,         // a complete chunk file: read, left as it is until the next save
    MOVED_ASIDE,  // moved to `aside`, the chunk path written at once
    UNWRITABLE,   // cannot be moved aside: played, its path never written
};

struct HostileCase {
    const char *name;
    std::function<void()> make;
    // The bytes the game can read there, for the chunk it should return.
    std::optional<std::string> content;
    Outcome outcome;
    int stderr_lines;
    std::string aside = ASIDE;
};

std::string file(const std::string &bytes) {
    write_file(PATH, bytes);
    return bytes;
}

std::string short_image(std::size_t size) { return crafted_image(CX, CY).substr(0, size); }

std::string odd_bytes_image() {
    std::string s = crafted_image(CX, CY);
    s[CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * 40 + 20] = 7;  // type
    s[CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * 41 + 21] = 9;  // flag_a
    return s;
}

std::string long_image() {
    std::string s = crafted_image(CX, CY);
    s.resize(1 << 20, '\x5a');
    return s;
}

const HostileCase CASES[] = {
    {"Empty", [] { file(""); }, "", Outcome::MOVED_ASIDE, 1},
    {"HeaderOnly", [] { file(short_image(16)); }, short_image(16), Outcome::MOVED_ASIDE, 1},
    {"FiveRecordsAndAPart", [] { file(short_image(16 + 23 * 5 + 7)); },
     short_image(16 + 23 * 5 + 7), Outcome::MOVED_ASIDE, 1},
    {"OneByteShort", [] { file(short_image(23567)); }, short_image(23567), Outcome::MOVED_ASIDE, 1},
    {"OddTypeAndFlagBytes", [] { file(odd_bytes_image()); }, odd_bytes_image(), Outcome::KEPT, 0},
    {"OneMebibyte", [] { file(long_image()); }, long_image(), Outcome::KEPT, 0},
    {"CoordinatesDifferFromName", [] { file(crafted_image(5, 7)); }, crafted_image(5, 7),
     Outcome::KEPT, 1},
    {"Directory",
     [] {
         ASSERT_EQ(mkdir(PATH.c_str(), 0755), 0);
         write_file(PATH + "/keep.txt", "inside");
     },
     "", Outcome::MOVED_ASIDE, 1},
    {"Fifo", [] { ASSERT_EQ(mkfifo(PATH.c_str(), 0644), 0); }, "", Outcome::MOVED_ASIDE, 1},
    {"Socket", make_socket, "", Outcome::MOVED_ASIDE, 1},
    {"LinkToDevice", [] { link_to("/dev/zero"); }, "", Outcome::MOVED_ASIDE, 1},
    {"DanglingLink", [] { link_to("../../../../missing.chunk"); }, "", Outcome::MOVED_ASIDE, 1},
    {"LinkLoop", [] { link_to("3_-2.chunk"); }, "", Outcome::MOVED_ASIDE, 1},
    {"LinkToChunkOutsideWorld",
     [] {
         write_file(OUTSIDE, crafted_image(CX, CY));
         link_to("../../../../" + OUTSIDE);
     },
     crafted_image(CX, CY), Outcome::KEPT, 0},
    {"LinkToShortFileOutsideWorld",
     [] {
         write_file(OUTSIDE, "precious notes");
         link_to("../../../../" + OUTSIDE);
     },
     "precious notes", Outcome::MOVED_ASIDE, 1},
    {"DamagedNameTaken",
     [] {
         write_file(ASIDE, "an older damaged file");
         file("x");
     },
     "x", Outcome::MOVED_ASIDE, 1, ASIDE + ".1"},
    {"NoNameLeftToMoveAsideTo",
     [] {
         write_file(ASIDE, "");
         for (int n = 1; n < 1000; ++n) write_file(ASIDE + "." + std::to_string(n), "");
         file(short_image(100));
     },
     short_image(100), Outcome::UNWRITABLE, 1},
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

// The chunk the load must return: the file's first 23568 bytes under the requested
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
    std::string cwd_;
    World world_;
};

TEST_P(HostileFile, LoadsAndSavesWithoutLoss) {
    const HostileCase &c = GetParam();
    c.make();
    ASSERT_FALSE(HasFatalFailure());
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
        EXPECT_TRUE(describe(PATH) == "file 23568:" + want) << "not written at once";
        if (c.aside != ASIDE) {
            EXPECT_EQ(describe(ASIDE), taken);
        }
        break;
    case Outcome::UNWRITABLE:
        EXPECT_EQ(describe(PATH), thing);
        EXPECT_TRUE(world_.disk.unsaveable.contains(ChunkCoord{CX, CY}));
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
    if (c.outcome == Outcome::UNWRITABLE) {
        EXPECT_EQ(describe(PATH), thing) << "an unwritable path was written";
    } else {
        std::string saved = want;
        saved.replace(CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * 33, TILE_RECORD_BYTES, TREE_RECORD);
        EXPECT_TRUE(describe(PATH) == "file 23568:" + saved) << "the saved file is not the chunk";
    }
    if (c.outcome == Outcome::MOVED_ASIDE) {
        EXPECT_EQ(describe(c.aside), thing);
    }
    EXPECT_EQ(describe(CHUNKS + "/5_7.chunk"), "nothing");
    EXPECT_EQ(describe(dir_.path() + "/missing.chunk"), "nothing");
    EXPECT_EQ(describe(CHUNKS + "/" + temp_file_name(CX, CY, static_cast<long>(getpid()))),
              "nothing");
}

INSTANTIATE_TEST_SUITE_P(AtAChunkPath, HostileFile, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
