// The writer thread beside the frame loop: nothing the frame does waits for an fsync, a chunk
// whose save is under way is never read back from its older file, queued saves of a chunk
// merge into its newest image, and what fails on the writer reaches the frame's summary and
// the quit report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/player.h"
#include "player/streaming.h"
#include "test_support.h"
#include "world/disk/disk.h"
#include "world/disk/fs_seam.h"
#include "world/generator.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

using namespace std::chrono_literals;

// The real calls, except that an fsync of a save's temporary file waits while the gate is
// shut, renames onto chunk files are counted, and temporary files can be made to fail.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = true;
    int waiting = 0;  // fsyncs held at the gate now
    std::vector<std::string> renamed_to;
    std::atomic<int> fail_temp_opens{0};  // errno, or 0
    std::vector<int> temp_fds;
};

Gate *gate = nullptr;

int gated_open(int dirfd, const char *path, int flags, mode_t mode) {
    const bool temp = std::string(path).ends_with(".tmp");
    if (temp && gate->fail_temp_opens != 0) {
        errno = gate->fail_temp_opens;
        return -1;
    }
    const int fd = real_fs().open(dirfd, path, flags, mode);
    if (temp && fd >= 0) {
        const std::lock_guard lock(gate->mu);
        gate->temp_fds.push_back(fd);
    }
    return fd;
}

int gated_fsync(int fd) {
    std::unique_lock lock(gate->mu);
    if (std::find(gate->temp_fds.begin(), gate->temp_fds.end(), fd) != gate->temp_fds.end()) {
        ++gate->waiting;
        gate->cv.notify_all();
        gate->cv.wait(lock, [] { return gate->open; });
        --gate->waiting;
        std::erase(gate->temp_fds, fd);
    }
    lock.unlock();
    return real_fs().fsync(fd);
}

// Saves rename within the chunks directory: `to` is a name in it.
int gated_rename(int dirfd, const char *from, const char *to, bool noreplace) {
    const int r = real_fs().rename(dirfd, from, to, noreplace);
    if (r == 0) {
        const std::lock_guard lock(gate->mu);
        gate->renamed_to.push_back(std::string(test::CHUNKS_DIR) + "/" + to);
    }
    return r;
}

class Writer : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        gate = &gate_;
        FsSeam seam = real_fs();
        seam.open = gated_open;
        seam.fsync = gated_fsync;
        seam.rename = gated_rename;
        fs = seam;
        set_writer_mode(WriterMode::THREAD);
        w = make_world();
    }
    void TearDown() override {
        open_gate();
        w = World{};  // lets the writer finish, then stops it
        set_writer_mode(WriterMode::ON_COMMIT);
        fs = real_fs();
        gate = nullptr;
        TempDirTest::TearDown();
    }

    void shut_gate() {
        const std::lock_guard lock(gate_.mu);
        gate_.open = false;
    }
    void open_gate() {
        const std::lock_guard lock(gate_.mu);
        gate_.open = true;
        gate_.cv.notify_all();
    }
    // Waits until the writer is held at the gate in an fsync.
    void wait_for_writer_at_gate() {
        std::unique_lock lock(gate_.mu);
        ASSERT_TRUE(gate_.cv.wait_for(lock, 10s, [&] { return gate_.waiting > 0; }));
    }
    std::size_t renames_onto(const std::string &path) {
        const std::lock_guard lock(gate_.mu);
        return static_cast<std::size_t>(
            std::count(gate_.renamed_to.begin(), gate_.renamed_to.end(), path));
    }

    Gate gate_;
    World w;
};

TEST_F(Writer, PlantingReturnsWhileTheDiskHoldsTheSave) {
    get_chunk(w, 0, 0);
    disk_wait(*w.disk);
    const test::Bytes before = test::read_bytes(test::chunk_file(0, 0));
    shut_gate();

    const auto start = std::chrono::steady_clock::now();
    set_tile(w, tree_tile, 1, 1);
    wait_for_writer_at_gate();
    set_tile(w, tree_tile, 2, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the frame waited for the disk";
    EXPECT_EQ(disk_summary(*w.disk).waiting_chunks, 2u) << "one under way, one queued";
    EXPECT_EQ(test::read_bytes(test::chunk_file(0, 0)), before) << "nothing durable yet";

    open_gate();
    disk_wait(*w.disk);
    const test::Bytes after = test::read_bytes(test::chunk_file(0, 0));
    EXPECT_EQ(test::tile_record(after, 1, 1), test::tile_bytes(tree_tile));
    EXPECT_EQ(test::tile_record(after, 2, 2), test::tile_bytes(tree_tile));
    EXPECT_EQ(disk_summary(*w.disk).waiting_chunks, 0u);
}

TEST_F(Writer, AChunkWhoseSaveIsUnderWayIsLoadedFromItsNewestImage) {
    get_chunk(w, 0, 0);
    disk_wait(*w.disk);
    shut_gate();
    set_tile(w, tree_tile, 1, 1);
    wait_for_writer_at_gate();     // this image is being written
    set_tile(w, tree_tile, 2, 2);  // this one is queued behind it
    unload_chunk(ChunkCoord{0, 0}, w);
    ASSERT_FALSE(w.chunks.contains(ChunkCoord{0, 0}));

    // The file still holds the generated chunk; the layer answers with the newest image.
    const Chunk again = get_chunk(w, 0, 0);
    EXPECT_EQ(again.tiles[1][1].type, WALL);
    EXPECT_EQ(again.tiles[2][2].type, WALL);
    EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 2, 2),
              test::tile_bytes(nothing_tile));

    open_gate();
    disk_wait(*w.disk);
    EXPECT_EQ(test::read_bytes(test::chunk_file(0, 0)), test::encoded(again));
}

TEST_F(Writer, SavesQueuedWhileTheDiskIsBusyMergeIntoTheNewestImage) {
    get_chunk(w, 0, 0);
    get_chunk(w, 1, 0);
    disk_wait(*w.disk);
    const std::string first = test::chunk_file(0, 0), second = test::chunk_file(1, 0);
    const std::size_t first_before = renames_onto(first), second_before = renames_onto(second);
    shut_gate();
    set_tile(w, tree_tile, 1, 1);
    wait_for_writer_at_gate();
    for (int i = 0; i < 5; ++i) {
        set_tile(w, tree_tile, 2 + i, 2);
        set_tile(w, tree_tile, CHUNK_SIZE + 2 + i, 3);
    }
    open_gate();
    disk_wait(*w.disk);

    EXPECT_EQ(renames_onto(first) - first_before, 2u) << "the one under way, then the newest";
    EXPECT_EQ(renames_onto(second) - second_before, 1u) << "five saves, one write";
    EXPECT_EQ(test::read_bytes(first), test::encoded(w.chunks.at({0, 0})));
    EXPECT_EQ(test::read_bytes(second), test::encoded(w.chunks.at({1, 0})));
}

TEST_F(Writer, AStreamingPassWaitsForNoSave) {
    Player p{};
    p.pos = {31 * TILE_SIZE, 5 * TILE_SIZE};
    player_update_chunks(p, w);
    disk_wait(*w.disk);
    shut_gate();
    p.pos.x = 32 * TILE_SIZE;  // one column generated, one dropped
    const auto start = std::chrono::steady_clock::now();
    player_update_chunks(p, w);
    wait_for_writer_at_gate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(disk_summary(*w.disk).waiting_chunks, 6u);
    open_gate();
    disk_wait(*w.disk);
    for (std::int64_t y = -1; y <= 1; ++y) EXPECT_TRUE(test::exists(test::chunk_file(2, y)));
}

TEST_F(Writer, AFailureOnTheWriterIsCountedAndNamedAtQuit) {
    get_chunk(w, 0, 0);
    disk_wait(*w.disk);
    gate_.fail_temp_opens = EACCES;
    testing::internal::CaptureStderr();
    set_tile(w, tree_tile, 1, 1);
    disk_wait(*w.disk);
    DiskSummary s = disk_summary(*w.disk);
    EXPECT_EQ(s.unsaved_chunks, 1u);
    EXPECT_EQ(s.first_reason, "Permission denied");
    EXPECT_FALSE(finish_world(w));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot save chunk file " + test::chunk_file(0, 0) +
                  ": Permission denied; keeping the chunk in memory\n"
                  "Unsaved changes lost at quit: " +
                  test::chunk_file(0, 0) + " (Permission denied)\n");
}

TEST_F(Writer, QuitWaitsForEverythingQueued) {
    get_chunk(w, 0, 0);
    disk_wait(*w.disk);
    shut_gate();
    set_tile(w, tree_tile, 5, 5);
    wait_for_writer_at_gate();
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        open_gate();
    });
    EXPECT_TRUE(finish_world(w));
    opener.join();
    EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 5, 5),
              test::tile_bytes(tree_tile));
}

}  // namespace
