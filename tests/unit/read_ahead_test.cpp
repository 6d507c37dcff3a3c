// Read-ahead, in steps the test runs itself: a walk across borders finds every chunk in
// memory, a chunk not read in time is on its way and arrives once read, damaged and unreadable
// files found ahead are reported once by the load, an image the writer holds wins, a read
// makes one open, one fstat, its reads and a close, and no ordering of the reader's calls
// against the frame's saves ever hands out an older image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_fs.h"
#include "player/movement.h"
#include "player/player.h"
#include "player/streaming.h"
#include "test_support.h"
#include "world/disk/disk.h"
#include "world/disk/disk_testing.h"
#include "world/disk/fs_seam.h"
#include "world/generator.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

using faults::Call;
using test::Bytes;

Player player_at(std::int64_t tx, std::int64_t ty) {
    Player p{};
    p.pos = {static_cast<float>(tx * TILE_SIZE), static_cast<float>(ty * TILE_SIZE)};
    p.camera.zoom = 3;
    return p;
}

// A whole file for chunk (x, y) whose every tile differs from the generator's.
Bytes planted_file(std::int64_t x, std::int64_t y) {
    Chunk chunk = generate_chunk(x, y);
    for (int lx = 0; lx < CHUNK_SIZE; ++lx)
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) chunk.tiles[lx][ly].atlas_x = lx * 100 + ly;
    return test::encoded(chunk);
}

std::map<std::string, Bytes> files_of(const std::string &dir) {
    std::map<std::string, Bytes> files;
    for (const std::string &name : test::list_dir(dir))
        files[name] = test::read_bytes(dir + "/" + name);
    return files;
}

struct CoordLess {
    bool operator()(ChunkCoord a, ChunkCoord b) const { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

// The opens of chunk files since the log was cleared: the reads a load made itself. (Saves
// open temporary files only.)
std::size_t chunk_opens() { return faults::count(Call::OPEN, ".chunk"); }

// From tile (10, 10): right across x = 32, down across y = 32, left back across x = 32, up back
// across y = 32.
struct Leg {
    int dx, dy, steps;
};
constexpr Leg WALK[] = {{1, 0, 30}, {0, 1, 30}, {-1, 0, 20}, {0, -1, 20}};

class ReadAheadTest : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        set_read_ahead_mode(ReadAheadMode::STEPPED);
    }
    void TearDown() override {
        w = World{};
        set_read_ahead_mode(ReadAheadMode::OFF);
        TempDirTest::TearDown();
    }

    // The game's start: the status line loads the player's chunk, the layer reads ahead.
    void start(Player &p) {
        player_read_ahead_at_start(p, w);
        get_chunk_from_world_pos(w, get_player_grid_position(p));
    }

    // Every step of the walk; with `settle`, the reader catches up between steps. Returns the
    // chunk-file opens of each step's frame.
    std::vector<std::size_t> walk(Player &p, bool settle) {
        std::vector<std::size_t> opens;
        for (const Leg &leg : WALK) {
            for (int i = 0; i < leg.steps; ++i) {
                if (settle) disk_read_ahead_settle(*w.disk);
                faults::clear_log();
                p.pos.x += static_cast<float>(leg.dx * TILE_SIZE);
                p.pos.y += static_cast<float>(leg.dy * TILE_SIZE);
                player_update_chunks(p, w);
                opens.push_back(chunk_opens());
            }
        }
        return opens;
    }

    std::map<ChunkCoord, Bytes, CoordLess> loaded() const {
        std::map<ChunkCoord, Bytes, CoordLess> out;
        for (const auto &[c, chunk] : w.chunks) out[c] = test::encoded(chunk);
        return out;
    }

    World w;
    faults::FaultFs fault_fs_;
};

TEST_F(ReadAheadTest, AWalkAcrossBordersTakesEveryChunkFromMemoryAndChangesNoFile) {
    // The first run writes every chunk of the walk, reading nothing ahead.
    set_read_ahead_mode(ReadAheadMode::OFF);
    w = make_world();
    Player p = player_at(10, 10);
    start(p);
    walk(p, false);
    const std::map<ChunkCoord, Bytes, CoordLess> first_block = loaded();
    ASSERT_TRUE(finish_world(w));
    w = World{};
    const std::map<std::string, Bytes> before = files_of(test::CHUNKS_DIR);

    set_read_ahead_mode(ReadAheadMode::STEPPED);
    w = make_world();
    p = player_at(10, 10);
    player_read_ahead_at_start(p, w);
    disk_read_ahead_settle(*w.disk);
    faults::clear_log();
    get_chunk_from_world_pos(w, get_player_grid_position(p));
    EXPECT_EQ(chunk_opens(), 0u) << "the first frame read its chunk itself";
    const std::vector<std::size_t> opens = walk(p, true);
    for (std::size_t i = 0; i < opens.size(); ++i)
        EXPECT_EQ(opens[i], 0u) << "step " << i + 1 << " read chunk files on the frame";
    EXPECT_EQ(loaded(), first_block) << "the chunks read ahead are not the files' chunks";
    ASSERT_TRUE(finish_world(w));
    EXPECT_EQ(files_of(test::CHUNKS_DIR), before) << "a walk over saved chunks changed a file";
}

TEST_F(ReadAheadTest, AChunkNotReadInTimeIsOnItsWayAndArrivesOnceRead) {
    w = make_world();
    Player p = player_at(10, 10);
    start(p);  // no step of the reader: nothing was read ahead
    faults::clear_log();
    p.pos.x += TILE_SIZE;
    player_update_chunks(p, w);
    EXPECT_EQ(faults::count(Call::OPEN, ".chunk"), 0u) << "the step read chunk files itself";
    EXPECT_EQ(w.chunks.size(), 1u) << "a chunk whose read has not answered was loaded";
    EXPECT_EQ(w.waiting.size(), 8u);
    EXPECT_TRUE(test::list_dir(test::CHUNKS_DIR).size() <= 1) << "generated before its read";

    // The reads the pass asked for come first, in its order; each chunk arrives at the frame
    // after its read, generated and saved then.
    std::vector<ChunkCoord> arrived = {{0, 0}};  // the player's, in since the first frame
    while (disk_read_ahead_step(*w.disk)) {
        const std::size_t had = w.chunks.size();
        world_advance(w);
        if (w.chunks.size() == had) continue;
        for (const auto &[c, chunk] : w.chunks)
            if (std::none_of(arrived.begin(), arrived.end(), [&](ChunkCoord a) { return a == c; }))
                arrived.push_back(c);
        if (w.waiting.empty()) break;
    }
    EXPECT_TRUE(w.waiting.empty());
    ASSERT_EQ(w.chunks.size(), 9u);
    const std::vector<ChunkCoord> block = {{0, 0}, {1, 0},   {-1, 0}, {0, 1}, {0, -1},
                                           {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    EXPECT_EQ(arrived, block) << "in the order the pass asked for them";
    for (const auto &[c, chunk] : w.chunks)
        EXPECT_EQ(test::encoded(chunk), test::encoded(generate_chunk(c.x, c.y)));
    ASSERT_TRUE(finish_world(w));
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR).size(), 9u) << "each saved as generated";
}

// The ring around chunk (0, 0) holds (2, 0). A thing there that the load must report is left
// to the load: read ahead, it is neither reported nor moved, and the load says what it says
// without read-ahead, once.
TEST_F(ReadAheadTest, DamagedAndUnreadableFilesFoundAheadAreReportedOnceByTheLoad) {
    struct Case {
        const char *name;
        Bytes file;
        int open_err;  // fails every open of the path
        std::string line;
    };
    const std::string path = test::chunk_file(2, 0);
    const std::vector<Case> cases = {
        {"short", Bytes(100, 7), 0,
         "Chunk file " + path + " is damaged (only 100 bytes); moved it to " + path + ".damaged\n"},
        {"unreadable", planted_file(2, 0), EACCES,
         "Cannot read chunk file " + path + ": " + std::strerror(EACCES) +
             "; playing the chunk without saving it\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w = make_world();
        test::write_bytes(path, c.file);
        if (c.open_err != 0) faults::fail(Call::OPEN, "/2_0.chunk", c.open_err);
        disk_read_ahead(*w.disk, 16, 16, ReadAheadArea::RING);

        faults::clear_log();
        testing::internal::CaptureStderr();
        disk_read_ahead_settle(*w.disk);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(faults::count(Call::OPEN, "/2_0.chunk"), 1u) << "read ahead once";
        EXPECT_EQ(test::list_dir(test::CHUNKS_DIR), std::vector<std::string>{"2_0.chunk"});

        faults::clear_log();
        testing::internal::CaptureStderr();
        const Chunk chunk = get_chunk(w, 2, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_GE(faults::count(Call::OPEN, "/2_0.chunk"), 1u) << "the load read it itself";
        EXPECT_EQ(chunk.x, 2);

        faults::clear_faults();
        testing::internal::CaptureStderr();
        disk_read_ahead_settle(*w.disk);
        disk_poll(*w.disk, 0.1f);
        get_chunk(w, 2, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "acted on twice";
        w = World{};
        for (const std::string &name : test::list_dir(test::CHUNKS_DIR))
            unlink((std::string(test::CHUNKS_DIR) + "/" + name).c_str());
    }
}

// Another program changes chunk (2, 0)'s file after read-ahead read it and before the chunk
// is loaded (a backup restored, a sync tool): the watch throws the read away, and the load
// finds what the file holds now. Without the watch the load took the earlier read, and the
// chunk's next save replaced the file, losing its trees.
TEST_F(ReadAheadTest, AFileChangedByAnotherProgramAfterItsReadIsWhatTheLoadFinds) {
    const std::string path = test::chunk_file(2, 0);
    const std::string elsewhere = std::string(test::WORLD_DIR) + "/restored.chunk";
    struct Case {
        const char *name;
        bool file_before;                   // a file at the path when it is read ahead
        std::function<void()> change;       // what the other program does
        std::function<Bytes()> load_finds;  // what the load must give
    };
    const std::vector<Case> cases = {
        {"renamed into place", false,
         [&] {
             test::write_bytes(elsewhere, planted_file(2, 0));
             ASSERT_EQ(rename(elsewhere.c_str(), path.c_str()), 0);
         },
         [] { return planted_file(2, 0); }},
        {"replaced", true,
         [&] {
             Bytes other = planted_file(2, 0);
             other[100] ^= 1;  // another tile's record
             test::write_bytes(elsewhere, other);
             ASSERT_EQ(rename(elsewhere.c_str(), path.c_str()), 0);
         },
         [] {
             Bytes other = planted_file(2, 0);
             other[100] ^= 1;
             return other;
         }},
        {"written in place", true,
         [&] {
             Bytes other = planted_file(2, 0);
             other[200] ^= 1;
             test::write_bytes(path, other);
         },
         [] {
             Bytes other = planted_file(2, 0);
             other[200] ^= 1;
             return other;
         }},
        {"removed", true, [&] { ASSERT_EQ(unlink(path.c_str()), 0); },
         [] { return test::encoded(generate_chunk(2, 0)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w = make_world();
        if (c.file_before) test::write_bytes(path, planted_file(2, 0));
        disk_read_ahead(*w.disk, 16, 16, ReadAheadArea::RING);
        disk_read_ahead_settle(*w.disk);
        ASSERT_EQ(disk_watch_state(*w.disk), WatchState::WATCHING);

        c.change();
        const Bytes loaded = test::encoded(get_chunk(w, 2, 0));
        EXPECT_EQ(loaded, c.load_finds()) << "the load took the read made before the change";
        ASSERT_TRUE(finish_world(w));
        EXPECT_EQ(test::read_bytes(path), c.load_finds()) << "its save replaced the file";
        w = World{};
        for (const std::string &name : test::list_dir(test::CHUNKS_DIR))
            unlink((std::string(test::CHUNKS_DIR) + "/" + name).c_str());
    }
}

// What the writer has just made durable is what the file holds: a chunk saved and dropped,
// then loaded again, is not read again. The layer's own renames, seen by the watch, are its
// own.
TEST_F(ReadAheadTest, AnImageTheWriterHasJustMadeDurableIsKeptAndNotReadAgain) {
    w = make_world();
    get_chunk(w, 2, 0);
    disk_read_ahead(*w.disk, 16, 16, ReadAheadArea::RING);  // the ring holds (2, 0)
    disk_read_ahead_settle(*w.disk);
    ASSERT_EQ(disk_watch_state(*w.disk), WatchState::WATCHING);
    set_tile(w, tree_tile, 2 * CHUNK_SIZE + 5, 5);
    unload_chunk({2, 0}, w);

    faults::clear_log();
    disk_poll(*w.disk, 0.1f);
    disk_read_ahead_settle(*w.disk);
    EXPECT_EQ(get_world_tile(w, 2 * CHUNK_SIZE + 5, 5).type, WALL);
    EXPECT_EQ(faults::count(Call::OPEN, "/2_0.chunk"), 0u) << "read again after its save";
}

TEST_F(ReadAheadTest, AnImageTheWriterHoldsWinsAndIsNeverReadAhead) {
    w = make_world();
    const std::string path = test::chunk_file(2, 0);
    test::write_bytes(path, planted_file(2, 0));
    get_chunk(w, 2, 0);
    // Its saves fail: the newest image stays with the writer, and the file is older.
    faults::fail(Call::OPEN, ".tmp", EACCES);
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 2 * CHUNK_SIZE + 5, 5);
    unload_chunk({2, 0}, w);
    testing::internal::GetCapturedStderr();

    disk_read_ahead(*w.disk, 16, 16, ReadAheadArea::RING);
    faults::clear_log();
    disk_read_ahead_settle(*w.disk);
    EXPECT_EQ(faults::count(Call::OPEN, "/2_0.chunk"), 0u) << "its older file was read ahead";

    // The retry goes through: the file is the newest image now, and may be read ahead.
    faults::clear_faults();
    disk_poll(*w.disk, 1.5f);
    ASSERT_EQ(disk_summary(*w.disk).unsaved_chunks, 0u);
    disk_read_ahead_settle(*w.disk);
    EXPECT_EQ(get_world_tile(w, 2 * CHUNK_SIZE + 5, 5).type, WALL) << "not the newest image";
}

// ---- the calls of one read

// A chunk file costs one open, one fstat, its read and a close, with nothing looked up first; a
// missing one an open and the lstat that makes sure nothing is there.
TEST_F(ReadAheadTest, AReadMakesOneOpenOneFstatItsReadsAndAClose) {
    w = make_world();
    const std::string path = test::chunk_file(0, 0);
    struct Case {
        const char *name;
        bool file;
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"whole", true, {Call::OPEN, Call::FSTAT, Call::READ, Call::CLOSE}},
        {"missing", false, {Call::OPEN, Call::LSTAT}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        if (c.file) test::write_bytes(path, planted_file(0, 0));
        faults::clear_log();
        ChunkBytes bytes;
        read_chunk_file(path, bytes);
        std::vector<Call> made;
        for (const faults::Logged &call : faults::log()) made.push_back(call.call);
        EXPECT_EQ(made, c.calls);
    }
}

// ---- every ordering of one read ahead against the frame's saves

// A schedule: true runs the frame's next action, false lets the reader go one call further
// (from one file-system call of its own to the next, or to the start of its next read).
using Schedule = std::vector<bool>;

struct Stepper {
    Schedule schedule;
    std::size_t next = 0;
    bool in_frame = false;
    std::vector<std::function<void()>> actions;
    std::size_t done = 0;
    bool reading = false;

    void frame_action() {
        in_frame = true;
        actions[done++]();
        in_frame = false;
    }
    // At one of the reader's calls: the frame actions scheduled here, then on.
    void reader_call() {
        while (next < schedule.size() && schedule[next]) {
            ++next;
            frame_action();
        }
        if (next < schedule.size()) ++next;
    }
};

Stepper *stepper = nullptr;

bool reader_point() { return stepper != nullptr && stepper->reading && !stepper->in_frame; }

int step_open(int dirfd, const char *path, int flags, mode_t mode) {
    if (reader_point()) stepper->reader_call();
    return real_fs().open(dirfd, path, flags, mode);
}
ssize_t step_read(int fd, void *buf, size_t count) {
    if (reader_point()) stepper->reader_call();
    return real_fs().read(fd, buf, count);
}
int step_fstat(int fd, struct stat *st) {
    if (reader_point()) stepper->reader_call();
    return real_fs().fstat(fd, st);
}
int step_stat(int dirfd, const char *path, struct stat *st, int flags) {
    if (reader_point()) stepper->reader_call();
    return real_fs().stat(dirfd, path, st, flags);
}
int step_close(int fd) {
    if (reader_point()) stepper->reader_call();
    return real_fs().close(fd);
}
int no_fsync(int) { return 0; }  // durability is not what these orderings are about

// Every way to place `frame` actions among `reader` reader moves.
void schedules(int frame, int reader, Schedule &s, const std::function<void(const Schedule &)> &f) {
    if (frame == 0 && reader == 0) return f(s);
    for (const bool pick : {true, false}) {
        if ((pick ? frame : reader) == 0) continue;
        s.push_back(pick);
        schedules(frame - (pick ? 1 : 0), reader - (pick ? 0 : 1), s, f);
        s.pop_back();
    }
}

// Chunk (0, 0) is loaded when the layer is told to read ahead around it, so its read runs
// first; then a tree is planted in it and it is dropped (two saves, each handed over at once),
// the frame polls (the read may be asked for again), and the chunk is loaded again. Whatever
// the reader had read of it by then, the load gives the tree, no line is written, and the
// file holds the tree in the end.
TEST_F(ReadAheadTest, EveryOrderingOfAReadAgainstSavesLoadsTheNewestImage) {
    constexpr int READER_MOVES = 12;
    const Bytes file = planted_file(0, 0);
    int runs = 0;
    Schedule s;
    schedules(4, READER_MOVES, s, [&](const Schedule &schedule) {
        if (HasFailure()) return;  // the first failing schedule is enough
        ++runs;
        SCOPED_TRACE(testing::Message() << "schedule " << runs);
        w = make_world();
        test::write_bytes(test::chunk_file(0, 0), file);
        FsSeam seam = real_fs();
        seam.open = step_open;
        seam.read = step_read;
        seam.fstat = step_fstat;
        seam.stat = step_stat;
        seam.close = step_close;
        seam.fsync = no_fsync;
        fs = seam;

        Stepper st;
        st.schedule = schedule;
        get_chunk(w, 0, 0);
        disk_read_ahead(*w.disk, 16, 16, ReadAheadArea::BLOCK_AND_RING);
        Chunk reloaded{};
        st.actions = {
            [&] { set_tile(w, tree_tile, 3, 4); },
            [&] {
                unload_chunk({0, 0}, w);
            },
            [&] { disk_poll(*w.disk, 0.016f); },
            [&] { reloaded = get_chunk(w, 0, 0); },
        };
        stepper = &st;
        testing::internal::CaptureStderr();
        while (st.done < st.actions.size()) {
            if (st.next < st.schedule.size() && st.schedule[st.next]) {
                ++st.next;
                st.frame_action();
            } else {
                if (st.next < st.schedule.size()) ++st.next;
                st.reading = true;
                disk_read_ahead_step(*w.disk);
                st.reading = false;
            }
        }
        stepper = nullptr;
        disk_wait(*w.disk);
        const std::string err = testing::internal::GetCapturedStderr();
        fs = real_fs();

        EXPECT_EQ(err, "");
        EXPECT_EQ(reloaded.tiles[3][4].type, WALL) << "an older image was loaded";
        EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 3, 4),
                  test::tile_bytes(tree_tile));
        w = World{};
    });
    EXPECT_GT(runs, 1000);
}

}  // namespace
