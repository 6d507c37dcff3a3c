// The reader thread beside the frame loop: a read held up on the disk keeps neither the frame
// nor the quit waiting, chunks on their way arrive with what waited for them once it answers,
// and a walk with the writer and the reader both on threads of their own reads nothing on the
// frame and loads what the files hold.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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

using namespace std::chrono_literals;

// The real calls; opens of chunk files by any thread but the test's own wait while the gate
// is shut, and chunk-file calls are counted by the thread that made them.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = true;
    int held = 0;         // reader opens waiting at the gate now
    int entered = 0;      // reader opens that came to the gate shut
    int reader_ends = 0;  // reader reads of a chunk file finished (its close)
    std::thread::id frame;
    std::atomic<int> frame_calls{0};
};

// Never destroyed: a reader let go at quit may still pass through it.
Gate &gate = *new Gate;

bool chunk_path(const char *path) { return std::string(path).ends_with(".chunk"); }
bool on_frame() { return std::this_thread::get_id() == gate.frame; }

std::mutex fds_mu;
std::map<int, bool> chunk_fds;  // open chunk files, by descriptor

int gate_open(int dirfd, const char *path, int flags, mode_t mode) {
    if (chunk_path(path)) {
        if (on_frame()) {
            ++gate.frame_calls;
        } else {
            std::unique_lock lock(gate.mu);
            if (!gate.open) ++gate.entered;
            ++gate.held;
            gate.cv.notify_all();
            gate.cv.wait(lock, [] { return gate.open; });
            --gate.held;
        }
    }
    const int fd = real_fs().open(dirfd, path, flags, mode);
    if (fd >= 0 && chunk_path(path)) {
        const std::lock_guard lock(fds_mu);
        chunk_fds[fd] = true;
    }
    return fd;
}

bool chunk_fd(int fd) {
    const std::lock_guard lock(fds_mu);
    return chunk_fds.contains(fd);
}

ssize_t gate_read(int fd, void *buf, size_t count) {
    if (on_frame() && chunk_fd(fd)) ++gate.frame_calls;
    return real_fs().read(fd, buf, count);
}
int gate_fstat(int fd, struct stat *st) {
    if (on_frame() && chunk_fd(fd)) ++gate.frame_calls;
    return real_fs().fstat(fd, st);
}
int gate_stat(int dirfd, const char *path, struct stat *st, int flags) {
    // The writer's look at the old file is on its own thread; the frame's only after a missing
    // open.
    if (on_frame() && chunk_path(path)) ++gate.frame_calls;
    return real_fs().stat(dirfd, path, st, flags);
}
int gate_close(int fd) {
    bool chunk = false;
    {
        const std::lock_guard lock(fds_mu);
        chunk = chunk_fds.erase(fd) > 0;
    }
    const int r = real_fs().close(fd);
    if (chunk && !on_frame()) {
        const std::lock_guard lock(gate.mu);
        ++gate.reader_ends;
        gate.cv.notify_all();
    } else if (chunk) {
        ++gate.frame_calls;
    }
    return r;
}

Player player_at(std::int64_t tx, std::int64_t ty) {
    Player p{};
    p.pos = {static_cast<float>(tx * TILE_SIZE), static_cast<float>(ty * TILE_SIZE)};
    p.camera.zoom = 3;
    return p;
}

class ReaderThread : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        gate.frame = std::this_thread::get_id();
        gate.frame_calls = 0;
        {
            const std::lock_guard lock(gate.mu);
            gate.open = true;
            gate.reader_ends = 0;
            gate.entered = 0;
        }
        FsSeam seam = real_fs();
        seam.open = gate_open;
        seam.read = gate_read;
        seam.fstat = gate_fstat;
        seam.stat = gate_stat;
        seam.close = gate_close;
        fs = seam;
        set_writer_mode(WriterMode::THREAD);
        set_read_ahead_mode(ReadAheadMode::THREAD);
    }
    void TearDown() override {
        open_gate();
        w = World{};
        set_read_ahead_mode(ReadAheadMode::OFF);
        set_writer_mode(WriterMode::ON_COMMIT);
        fs = real_fs();
        TempDirTest::TearDown();
    }
    void open_gate() {
        const std::lock_guard lock(gate.mu);
        gate.open = true;
        gate.cv.notify_all();
    }

    World w;
};

// Every chunk of the 5 x 5 around (0, 0) has a file, and the readers are held up in their
// first opens, as on a dead disk.
void hold_the_reader(World &w) {
    for (int x = -2; x <= 2; ++x)
        for (int y = -2; y <= 2; ++y)
            test::write_bytes(test::chunk_file(x, y), test::encoded(generate_chunk(x, y)));
    {
        const std::lock_guard lock(gate.mu);
        gate.open = false;
    }
    disk_read_ahead(*w.disk, 16, 16, ReadAheadArea::RING);
    std::unique_lock lock(gate.mu);
    ASSERT_TRUE(gate.cv.wait_for(lock, 10s, [] { return gate.held >= 1; }));
}

// Every chunk of the block is asked for, the player's first, as the frame would.
std::size_t ask_for_the_block(World &w) {
    std::size_t arrived = 0;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            if (request_chunk(w, x, y) != nullptr) ++arrived;
    return arrived;
}

TEST_F(ReaderThread, AReadHeldUpOnTheDiskKeepsNeitherTheFrameNorTheQuitWaiting) {
    w = make_world();
    hold_the_reader(w);

    // Frames ask, and each returns within its budget: nothing arrives, nothing is read on the
    // frame, and nothing is generated for a chunk whose read has not answered.
    for (int frame = 0; frame < 3; ++frame) {
        disk_poll(*w.disk, 1.0f / 60);
        world_advance(w);
        EXPECT_EQ(ask_for_the_block(w), 0u);
    }
    EXPECT_EQ(gate.frame_calls, 0) << "chunk-file calls on the frame";
    EXPECT_TRUE(w.chunks.empty());
    EXPECT_EQ(w.waiting.size(), 9u);
    EXPECT_EQ(disk_summary(*w.disk).reading_chunks, 9u);

    // A tree planted on a chunk on its way waits for it; the quit waits for it too, and when the
    // player will not wait it is named.
    set_tile(w, tree_tile, 5, 5);
    begin_finish_world(w);
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(finish_world_poll(w));
    EXPECT_EQ(world_saves_waiting(w), 1u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(abandon_world(w));
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find(
            "data/worlds/test_world/chunks/0_0.chunk (waiting for its chunk file to be read)"),
        std::string::npos)
        << "the quit report";
    w = World{};

    // Let go, the readers end their reads and touch nothing more.
    open_gate();
    std::unique_lock lock(gate.mu);
    ASSERT_TRUE(gate.cv.wait_for(
        lock, 10s, [] { return gate.held == 0 && gate.reader_ends >= gate.entered; }));
}

TEST_F(ReaderThread, ChunksOnTheirWayArriveWithWhatWaitedForThemOnceTheDiskAnswers) {
    w = make_world();
    hold_the_reader(w);
    EXPECT_EQ(ask_for_the_block(w), 0u);
    set_tile(w, tree_tile, 5, 5);  // on chunk (0, 0), on its way
    EXPECT_EQ(find_chunk(w, 0, 0), nullptr);

    open_gate();
    for (int frame = 0; frame < 10000 && !w.waiting.empty(); ++frame) {
        disk_poll(*w.disk, 1.0f / 60);
        world_advance(w);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(w.waiting.empty()) << "every chunk arrived";
    EXPECT_EQ(w.chunks.size(), 9u);
    EXPECT_EQ(get_world_tile(w, 5, 5).type, WALL) << "planted the moment it arrived";
    EXPECT_EQ(gate.frame_calls, 0) << "chunk-file calls on the frame";
    ASSERT_TRUE(finish_world(w));
    Chunk expected = generate_chunk(0, 0);
    expected.tiles[5][5] = tree_tile;
    EXPECT_EQ(test::read_bytes(test::chunk_file(0, 0)), test::encoded(expected));
}

TEST_F(ReaderThread, AWalkWithWriterAndReaderOnTheirThreadsReadsNothingOnTheFrame) {
    // A first walk without read-ahead writes the chunks of the walk.
    set_read_ahead_mode(ReadAheadMode::OFF);
    w = make_world();
    Player p = player_at(28, 28);
    const auto walk = [&](bool settle) {
        get_chunk_from_world_pos(w, get_player_grid_position(p));
        const int moves[][2] = {{1, 0},  {1, 0},  {1, 0},  {1, 0}, {1, 0},  {0, 1},
                                {0, 1},  {0, 1},  {0, 1},  {0, 1}, {-1, 0}, {-1, 0},
                                {-1, 0}, {0, -1}, {0, -1}, {0, -1}};
        int calls = 0;
        for (const auto &m : moves) {
            if (settle) {
                disk_wait(*w.disk);
                disk_read_ahead_settle(*w.disk);
            }
            const int before = gate.frame_calls;
            p.pos.x += static_cast<float>(m[0] * TILE_SIZE);
            p.pos.y += static_cast<float>(m[1] * TILE_SIZE);
            player_update_chunks(p, w);
            calls += gate.frame_calls - before;
        }
        return calls;
    };
    walk(false);
    ASSERT_TRUE(finish_world(w));
    w = World{};

    set_read_ahead_mode(ReadAheadMode::THREAD);
    w = make_world();
    p = player_at(28, 28);
    player_read_ahead_at_start(p, w);
    disk_read_ahead_settle(*w.disk);
    gate.frame_calls = 0;
    EXPECT_EQ(walk(true), 0) << "chunk-file calls on the frame at a step";
    EXPECT_EQ(gate.frame_calls, 0) << "chunk-file calls on the frame";
    for (const auto &[c, chunk] : w.chunks)
        EXPECT_EQ(test::encoded(chunk), test::read_bytes(test::chunk_file(c.x, c.y)));
    EXPECT_TRUE(finish_world(w));
}

}  // namespace
