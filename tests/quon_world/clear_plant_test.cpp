// quon-world clear and plant on fixture worlds: the one tile changed, every other byte and
// file kept, the world's lock and damaged files respected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "command.h"
#include "fault_fs.h"
#include "support.h"
#include "tile_edit.h"
#include "world/chunk_file.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

using qw::Bytes;
using qw::run_tool;
using qw::ToolResult;

// Every file of a chunks directory, by name.
std::map<std::string, Bytes> files_in(const std::string &dir) {
    std::map<std::string, Bytes> files;
    // The iterator leaves out only "." and "..", so a temporary file whose name starts with a dot
    // is listed too and shows up in a comparison. Keying by name makes the result independent of
    // directory order.
    for (const auto &e : std::filesystem::directory_iterator(dir))
        files[e.path().filename().string()] = qw::read_bytes(e.path().string());
    return files;
}

// A world as a game leaves it: chunk (0, 0) with two planted trees and its centre tree
// replaced by ground, and chunk (-1, -2) with one planted tree at tile (-32, -33). Its
// directory is a project root (it holds assets/tiles.png), so that world is the default one
// there.
class Fixture {
  public:
    Fixture() {
        std::filesystem::create_directory(dir.path() + "/assets");
        qw::write_bytes(dir.path() + "/assets/tiles.png", {'p', 'n', 'g'});
        chunks = qw::make_world(world);
        Chunk c = generate_chunk(0, 0);
        // Tiles are indexed [x][y]. The two trees mirror each other, so an edit that mixed up x
        // and y when clearing (10, 11) would remove the tree at (11, 10) and could still print the
        // right message; comparing the file's bytes catches it.
        c.tiles[10][11] = tree_tile;
        c.tiles[11][10] = tree_tile;
        c.tiles[CHUNK_SIZE / 2][CHUNK_SIZE / 2] = nothing_tile;  // the generated tree
        qw::write_chunk(world, "0_0.chunk", c);
        // Local [0][31] of chunk (-1, -2) is x = -1 * 32 + 0 = -32 and y = -2 * 32 + 31 = -33. The
        // chunk keeps its generated tree at local (16, 16), which is tile (-16, -48); a later test
        // clears that one and expects no change.
        Chunk d = generate_chunk(-1, -2);
        d.tiles[0][31] = tree_tile;
        qw::write_chunk(world, "-1_-2.chunk", d);
    }

    // `world` is initialised from `dir`, so this order of members matters. `chunks` is filled in
    // by the constructor.
    qw::TempDir dir;
    const std::string world = dir.path() + "/data/worlds/test_world";
    std::string chunks;
};

// Checks the arithmetic alone, with no files: from a tile's world coordinates to its chunk and its
// place inside that chunk.
TEST(TileEdit, PlacesTilesInChunksAsTheGameDoes) {
    struct Case {
        std::int64_t x, y, chunk_x, chunk_y;
        int local_x, local_y;
    };
    constexpr int S = CHUNK_SIZE;
    // Division must round down, not towards zero: tile -1 is in chunk -1 at local 31, and -33 is
    // in chunk -2 at local -33 + 64 = 31. In the last entry INT64_MAX / S cuts off to 2^58 - 1,
    // and the + 1 gives 2^58, the chunk of 2^63, which is what INT64_MAX becomes as a float.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {10, 11, 0, 0, 10, 11},
        {S - 1, S, 0, 1, S - 1, 0},
        {-1, -S - 1, -1, -2, S - 1, S - 1},
        {-S, -2 * S, -1, -2, 0, 0},
        {12 * S + S / 2, 12 * S + S / 2, 12, 12, S / 2, S / 2},  // (400, 400)
        // The chunk comes through the game's float conversion: 2^25 - 1 and 2^63 - 1 round
        // up to the next power of two, the local place is exact.
        {33554431, 0, 33554432 / S, 0, S - 1, 0},
        {INT64_MIN, INT64_MAX, INT64_MIN / S, INT64_MAX / S + 1, 0, S - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const TilePlace p = place_of_tile(c.x, c.y);
        EXPECT_EQ(p.chunk.x, c.chunk_x);
        EXPECT_EQ(p.chunk.y, c.chunk_y);
        EXPECT_EQ(p.local.x, c.local_x);
        EXPECT_EQ(p.local.y, c.local_y);
    }
}

// Each case runs one command on a fresh fixture, builds the expected directory from the one before
// the command, and compares name by name and byte by byte.
TEST(ClearPlant, ChangesOneTileAndKeepsEveryOtherByte) {
    struct Case {
        std::vector<std::string> args;  // the world directory is appended unless `in_cwd`
        bool in_cwd;                    // run in the fixture's root with the default world
        std::int64_t chunk_x, chunk_y;  // the one chunk whose file changes
        int lx, ly;
        Tile tile;        // what it holds then
        std::string out;  // checked when not empty
    };
    // Relative, because the default world is found from the current directory and printed that
    // way.
    const std::string p = "data/worlds/test_world/chunks/";
    // In the messages a tree shows as WALL and open ground as FOLIAGE. A negative number is taken
    // as a coordinate with or without "--" before it. Tile (-5, -40) is in chunk (-1, -2) at local
    // -5 + 32 = 27 and -40 + 64 = 24. Tile (11, -1) falls in chunk (0, -1), which has no file in
    // the fixture, so it is made from the generator. At the far corner 16777215 = 524287 * 32 +
    // 31, and -16777215 = -524288 * 32 + 1.
    const std::vector<Case> cases = {
        {{"plant", "10", "12"},
         true,
         0,
         0,
         10,
         12,
         tree_tile,
         "Planted tile (10, 12) in chunk (0, 0): FOLIAGE -> WALL, saved " + p + "0_0.chunk\n"},
        {{"clear", "10", "11"},
         true,
         0,
         0,
         10,
         11,
         nothing_tile,
         "Cleared tile (10, 11) in chunk (0, 0): WALL -> FOLIAGE, saved " + p + "0_0.chunk\n"},
        // At a chunk's centre the generator's tree comes back.
        {{"clear", "16", "16"},
         true,
         0,
         0,
         16,
         16,
         tree_tile,
         "Cleared tile (16, 16) in chunk (0, 0): FOLIAGE -> WALL, saved " + p + "0_0.chunk\n"},
        {{"plant", "-1", "-33"},
         true,
         -1,
         -2,
         31,
         31,
         tree_tile,
         "Planted tile (-1, -33) in chunk (-1, -2): FOLIAGE -> WALL, saved " + p + "-1_-2.chunk\n"},
        {{"clear", "-32", "-33"},
         true,
         -1,
         -2,
         0,
         31,
         nothing_tile,
         "Cleared tile (-32, -33) in chunk (-1, -2): WALL -> FOLIAGE, saved " + p +
             "-1_-2.chunk\n"},
        {{"plant", "--", "-32", "-64"}, true, -1, -2, 0, 0, tree_tile, ""},
        {{"clear", "--", "-32", "-33"}, false, -1, -2, 0, 31, nothing_tile, ""},
        {{"plant", "-5", "--", "-40"}, false, -1, -2, 27, 24, tree_tile, ""},
        {{"plant", "11", "-1"}, false, 0, -1, 11, 31, tree_tile, ""},
        // The corners of the working range, where a float still holds every tile exactly.
        {{"plant", "16777215", "--", "-16777215"}, false, 524287, -524288, 31, 1, tree_tile, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Made anew for each case, so an edit by one command cannot reach the next.
        Fixture f;
        const auto before = files_in(f.chunks);
        std::vector<std::string> args = c.args;
        if (!c.in_cwd) args.push_back(f.world);
        const ToolResult r = run_tool(args, c.in_cwd ? f.dir.path() : "");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }

        // The old file with one record changed or, for a chunk with none, the generator's.
        const std::string name = chunk_file_name(c.chunk_x, c.chunk_y);
        // The end iterator here means the chunk had no file, and the expectation then starts from
        // the generated chunk.
        const auto old = before.find(name);
        Bytes expected =
            old != before.end() ? old->second : qw::encoded(generate_chunk(c.chunk_x, c.chunk_y));
        const Bytes record = qw::tile_bytes(c.tile);
        // Overwrites just the one tile's record in place. The length stays the same, so a header
        // or neighbouring tile that the tool disturbed shows as a difference.
        std::copy(record.begin(), record.end(),
                  expected.begin() + static_cast<long>(qw::tile_record_offset(c.lx, c.ly)));
        auto want = before;
        want[name] = expected;
        const auto after = files_in(f.chunks);
        // With equal sizes and every wanted name found below, the two directories hold exactly the
        // same names.
        EXPECT_EQ(after.size(), want.size()) << "no other file, and no temporary file, is left";
        for (const auto &[n, bytes] : want) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(after.contains(n));
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both whole files on a
            // mismatch.
            EXPECT_TRUE(after.at(n) == bytes);
        }
        // Follows from the comparison above, but on a failure it prints the short record instead
        // of nothing useful. The name is sure to be there, as the loop has asserted it.
        EXPECT_EQ(qw::tile_record(after.at(name), c.lx, c.ly), record);
    }
}

// Tile (40, 5) is in chunk (1, 0), as 40 = 1 * 32 + 8, at local (8, 5). The saved file must be the
// full generated chunk with that tree added, its centre tree included, and the message must say
// that the file is new.
TEST(ClearPlant, AChunkWithNoFileIsGeneratedFirst) {
    Fixture f;
    const ToolResult r = run_tool({"plant", "40", "5", f.world});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Planted tile (40, 5) in chunk (1, 0): FOLIAGE -> WALL, saved " +
                         chunks_dir(f.world) + "/1_0.chunk (a new file)\n");
    Chunk expected = generate_chunk(1, 0);
    expected.tiles[8][5] = tree_tile;
    EXPECT_TRUE(qw::read_bytes(chunks_dir(f.world) + "/1_0.chunk") == qw::encoded(expected));
    struct stat st;
    ASSERT_EQ(stat((chunks_dir(f.world) + "/1_0.chunk").c_str(), &st), 0);
    // 0644 has none of the bits that a umask of 0022 takes away, so this expects 0644. A file left
    // private to its owner, as mkstemp makes them with 0600, would fail.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u) << "a new file gets the game's mode";
}

// Having nothing to do counts as success: status 0, a message on stdout and no write at all, not
// even a rewrite of the same bytes.
TEST(ClearPlant, ATileAlreadyAsAskedIsLeftAloneAndNothingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Clearing puts back what the generator would make, which need not be open ground. Tile (-16,
    // -48) is the centre of chunk (-1, -2), at local -16 + 32 = 16 and -48 + 64 = 16, so its tree
    // is already as generated. Tile (100, 100) is local (4, 4) of chunk (3, 3), as 100 = 3 * 32 +
    // 4.
    const std::vector<Case> cases = {
        {{"plant", "10", "11"},
         "Tile (10, 11) in chunk (0, 0) already holds a tree; nothing written\n"},
        {{"clear", "3", "4"},
         "Tile (3, 4) in chunk (0, 0) is already as generated (FOLIAGE); nothing written\n"},
        {{"clear", "-16", "-48"},
         "Tile (-16, -48) in chunk (-1, -2) is already as generated (WALL); nothing written\n"},
        // No file is made for a chunk whose generated tile is already as asked.
        {{"clear", "100", "100"},
         "Tile (100, 100) in chunk (3, 3) is already as generated (FOLIAGE); nothing written\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Fixture f;
        // Covers the whole project root and not just the chunks directory, so a file written
        // elsewhere under it shows too.
        const std::string before = qw::snapshot(f.dir.path());
        const ToolResult r = run_tool(c.args, f.dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(qw::snapshot(f.dir.path()) == before) << "the world changed";
    }
}

TEST(ClearPlant, RefusesWhileAGameHoldsTheWorld) {
    Fixture f;
    // The game's lock: flock on the world's chunks directory.
    const int fd = open((f.world + "/chunks").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so a tool that opens the directory for itself
    // conflicts with this one. LOCK_NB makes the call fail at once instead of waiting if the lock
    // is taken.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string before = qw::snapshot(f.dir.path());
    // Tile (10, 12) is open ground as generated, so clearing it would write nothing, yet it is
    // refused all the same. The status is 1, while wrong arguments and missing worlds give 2.
    for (const std::string command : {"clear", "plant"}) {
        SCOPED_TRACE(command);
        const ToolResult r = run_tool({command, "10", "12"}, f.dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "World data/worlds/test_world is in use by another game\n");
        // Even a chunk with no file is not made.
        EXPECT_EQ(run_tool({command, "-100", "7", f.world}).err,
                  "World " + f.world + " is in use by another game\n");
    }
    EXPECT_TRUE(qw::snapshot(f.dir.path()) == before) << "the world changed";

    // Closing the last descriptor of that open file description releases the flock.
    close(fd);  // the game has ended
    // The same command now succeeds, so the lock was what stopped it.
    EXPECT_EQ(run_tool({"plant", "10", "12"}, f.dir.path()).status, 0);
}

TEST(ClearPlant, RefusesADamagedChunkFileAndLeavesItAsItIs) {
    struct Case {
        std::string name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*make)(const std::string &path);
        std::string why;
    };
    // Each entry stands where chunk (0, 0)'s file should be. Following the dangling link gives "no
    // such file", the same answer as for a chunk that has no file yet; taking it for one would
    // generate a new chunk and replace the link, so it must be told apart.
    const std::vector<Case> cases = {
        {"short", [](const std::string &p) { qw::write_bytes(p, Bytes(100, 7)); },
         "only 100 bytes"},
        {"empty", [](const std::string &p) { qw::write_bytes(p, {}); }, "only 0 bytes"},
        {"directory", [](const std::string &p) { mkdir(p.c_str(), 0755); }, "not a regular file"},
        {"fifo", [](const std::string &p) { mkfifo(p.c_str(), 0644); }, "not a regular file"},
        {"dangling link", [](const std::string &p) { symlink("nowhere.chunk", p.c_str()); },
         "dangling link"},
    };
    for (const Case &c : cases) {
        for (const std::string command : {"clear", "plant"}) {
            SCOPED_TRACE(c.name + ", " + command);
            Fixture f;
            const std::string path = chunks_dir(f.world) + "/0_0.chunk";
            // The fixture's sound file has to go first: mkdir, mkfifo and symlink fail on a path
            // that exists, and their results are not looked at here.
            std::filesystem::remove(path);
            c.make(path);
            // Taken after the damage is in place, so that it is the damaged entry itself that must
            // survive unchanged.
            const std::string before = qw::snapshot(f.dir.path());
            const ToolResult r = run_tool({command, "10", "12"}, f.dir.path());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Chunk file data/worlds/test_world/chunks/0_0.chunk is damaged (" +
                                 c.why +
                                 "); left it as it is (the game moves it aside when it loads the "
                                 "chunk)\n");
            EXPECT_TRUE(qw::snapshot(f.dir.path()) == before) << "the world changed";
        }
    }
}

// Runs the command in this process, keeping what it prints.
struct InProcess {
    int status;
    std::string out;
    std::string err;
};

// Calls run_tile_edit directly, so that faults set in this process reach its file calls and
// faults::log() can be read afterwards. The return value stands for the exit status.
InProcess edit_here(TileEdit edit, std::int64_t x, std::int64_t y, const std::string &world) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_tile_edit(edit, x, y, world);
    // Getting the text also ends the capture. Both streams must be ended before the next call, as
    // gtest allows one capture of a stream at a time.
    std::string err = testing::internal::GetCapturedStderr();
    return {status, testing::internal::GetCapturedStdout(), std::move(err)};
}

// In this process, with the disk's calls failing through the file-system seam: a file that
// cannot be read is left alone, and a save that fails leaves the old file and no temporary.
TEST(ClearPlant, ReadAndWriteFailuresChangeNothing) {
    struct Case {
        faults::Call call;
        const char *path_end;
        int err;
        std::string message;  // % for the chunk file's path
    };
    // The first two fail while the old file is being read, the others while the new one is being
    // saved. A fault is picked by how the path ends: ".tmp" hits the temporary file, and
    // "/0_0.chunk" the chunk file, which for a rename is the target. The temporary file's name has
    // a dot before 0_0 and more after .chunk, so it does not match the second.
    const std::vector<Case> cases = {
        {faults::Call::READ, "/0_0.chunk", EIO,
         "Cannot read chunk file %: Input/output error; left it as it is\n"},
        {faults::Call::OPEN, "/0_0.chunk", EACCES,
         "Cannot read chunk file %: Permission denied; left it as it is\n"},
        {faults::Call::WRITE, ".tmp", EFBIG, "Cannot save chunk file %: File too large\n"},
        {faults::Call::FSYNC, ".tmp", EIO, "Cannot save chunk file %: Input/output error\n"},
        {faults::Call::RENAME, "/0_0.chunk", EXDEV,
         "Cannot save chunk file %: Invalid cross-device link\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(faults::call_name(c.call));
        Fixture f;
        // Read before the fault is set, so that the fault cannot touch this reading or the making
        // of the fixture.
        const auto before = files_in(f.chunks);
        faults::FaultFs seam;
        faults::fail(c.call, c.path_end, c.err);
        const InProcess r = edit_here(TileEdit::PLANT, 10, 12, f.world);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string want = c.message;
        // Each message must hold a '%': without one, find gives npos and replace throws
        // std::out_of_range.
        want.replace(want.find('%'), 1, chunks_dir(f.world) + "/0_0.chunk");
        EXPECT_EQ(r.err, want);
        // The temporary file of a failed save is gone again.
        EXPECT_TRUE(files_in(f.chunks) == before) << "the world changed";
    }
}

// No fault is set here; the seam serves for its log of calls, which shows the order in which the
// save reached the disk.
TEST(ClearPlant, TheChangeIsDurableWhenTheCommandEnds) {
    Fixture f;
    faults::FaultFs seam;
    const InProcess r = edit_here(TileEdit::PLANT, 10, 12, f.world);
    ASSERT_EQ(r.status, 0) << r.err;
    // The new file's bytes reach the disk before the rename; the rename before the end.
    std::vector<std::string> order;
    // Other calls are left out, as only syncs and renames decide what survives a crash.
    for (const faults::Logged &l : faults::log()) {
        if (l.call == faults::Call::FSYNC || l.call == faults::Call::RENAME)
            order.push_back(std::string(faults::call_name(l.call)) + " " + l.path);
    }
    // Three steps are needed. Without the first fsync, a crash could leave the chunk's name on a
    // file whose bytes were not yet stored; without the last, on the directory, the rename itself
    // could be lost. The test stops on another count because the lines below index the list.
    ASSERT_EQ(order.size(), 3u) << testing::PrintToString(order);
    // The middle of the temporary name is left open and just its start is checked. It lies in the
    // chunks directory itself, which keeps the rename within one directory.
    EXPECT_TRUE(order[0].starts_with("fsync " + f.chunks + "/.0_0.chunk.")) << order[0];
    EXPECT_TRUE(order[1].starts_with("rename " + f.chunks + "/.0_0.chunk.")) << order[1];
    EXPECT_TRUE(order[1].ends_with(" -> " + f.chunks + "/0_0.chunk")) << order[1];
    EXPECT_EQ(order[2], "fsync " + f.chunks);
}

// The file's tiles are kept and its coordinates rewritten to match its name. Tile (64, 0) is local
// (0, 0) of chunk (2, 0), since 64 = 2 * 32.
TEST(ClearPlant, AFileHoldingAnotherChunkIsTakenAsItsNameSays) {
    Fixture f;
    Chunk other = generate_chunk(5, 5);
    // A tree that the generator does not put there: if the tool made chunk (2, 0) afresh instead
    // of using the file's tiles, it would be missing from the result.
    other.tiles[1][1] = tree_tile;
    qw::write_chunk(f.world, "2_0.chunk", other);
    const ToolResult r = run_tool({"plant", "64", "0", f.world});
    ASSERT_EQ(r.status, 0);
    // A warning on stderr, while the command still succeeds.
    EXPECT_EQ(r.err, "Chunk file " + chunks_dir(f.world) +
                         "/2_0.chunk holds chunk (5, 5); using it as chunk (2, 0)\n");
    Chunk expected = other;
    expected.x = 2;
    expected.y = 0;
    expected.tiles[0][0] = tree_tile;
    EXPECT_TRUE(qw::read_bytes(chunks_dir(f.world) + "/2_0.chunk") == qw::encoded(expected));
}

// Beyond 2^24 the game's placement goes through rounded floats, so the tool refuses.
std::string outside(const std::string &coordinate) {
    // The coordinate is repeated as it was typed, so even one too long for 64 bits appears whole
    // in the message.
    return "tile coordinate '" + coordinate + "' is outside the working range -16777215..16777215";
}

TEST(ClearPlant, BadArgumentsAndMissingWorlds) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_first_line;
    };
    const std::string hint_clear = "Try 'quon-world clear --help' for more information.";
    // A '-' before a digit starts a number and before a letter an option, so "-5" is a coordinate
    // and "-x" is not. Twenty nines do not fit in 64 bits, but count as out of range and not as
    // malformed. 16777247 shows why the range ends where it does: it is in chunk 524288, but as a
    // float it rounds to 16777248, which is in chunk 524289.
    const std::vector<Case> cases = {
        {{"clear"}, 2, "quon-world: missing tile coordinates X Y"},
        {{"plant", "5"}, 2, "quon-world: missing tile coordinate Y"},
        {{"clear", "--", "-5"}, 2, "quon-world: missing tile coordinate Y"},
        {{"clear", "x", "1"}, 2, "quon-world: invalid tile coordinate 'x': give a whole number"},
        {{"plant", "1", "2.5"},
         2,
         "quon-world: invalid tile coordinate '2.5': give a whole number"},
        {{"plant", "+1", "2"}, 2, "quon-world: invalid tile coordinate '+1': give a whole number"},
        {{"plant", "", "2"}, 2, "quon-world: invalid tile coordinate '': give a whole number"},
        {{"clear", "1", "-x"}, 2, "quon-world: unknown option '-x'"},
        {{"clear", "1", "2", "-o", "m.png"}, 2, "quon-world: unknown option '-o'"},
        {{"clear", "99999999999999999999", "0"},
         2,
         "quon-world: " + outside("99999999999999999999")},
        {{"plant", "16777247", "0"}, 2, "quon-world: " + outside("16777247")},
        {{"plant", "16777216", "0"}, 2, "quon-world: " + outside("16777216")},
        {{"plant", "0", "-16777216"}, 2, "quon-world: " + outside("-16777216")},
        {{"clear", "--", "5", "-9223372036854775808"},
         2,
         "quon-world: " + outside("-9223372036854775808")},
        {{"plant", "1", "2", "w", "extra"}, 2, "quon-world: extra argument 'extra'"},
        {{"clear", "1", "2", "/nonexistent"},
         2,
         "quon-world: /nonexistent: No such file or directory"},
        {{"plant", "1", "2", "nochunks"},
         2,
         "quon-world: nochunks/chunks: No such file or directory (not a saved world?)"},
    };
    // Not a project root and without a default world, so the cases that give no world directory
    // also show that bad coordinates are reported before a missing world.
    qw::TempDir cwd;
    std::filesystem::create_directory(cwd.path() + "/nochunks");
    const std::string before = qw::snapshot(cwd.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = run_tool(c.args, cwd.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Stops here on empty output, since the next line takes the first line of it.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(qw::lines_of(r.err)[0], c.err_first_line);
    }
    // The hint names the command that was run and comes last, after the error itself.
    EXPECT_EQ(qw::lines_of(run_tool({"clear"}).err).back(), hint_clear);
    EXPECT_TRUE(qw::snapshot(cwd.path()) == before) << "something was written";
}

TEST(ClearPlant, HelpSaysWhatIsWritten) {
    // The tool's help says what each command writes by its row (cli_test): this one.
    EXPECT_STREQ(CLEAR_COMMAND.writes, "one chunk file");
    // Compares the text; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(PLANT_COMMAND.writes, "one chunk file");
    const ToolResult clear = run_tool({"clear", "--help"});
    EXPECT_EQ(clear.status, 0);
    EXPECT_EQ(qw::lines_of(clear.out)[0], "Usage: quon-world clear [--] X Y [WORLD_DIR]");
    EXPECT_NE(clear.out.find("the chunk's own tree"), std::string::npos);
    // Help wins over coordinates that are not there.
    const ToolResult plant = run_tool({"plant", "-h"});
    // Without -h the same arguments would end with status 2 for the missing coordinates.
    EXPECT_EQ(plant.status, 0);
    EXPECT_EQ(qw::lines_of(plant.out)[0], "Usage: quon-world plant [--] X Y [WORLD_DIR]");
}

}  // namespace
