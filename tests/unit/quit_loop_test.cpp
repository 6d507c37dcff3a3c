// Quitting as the frame loop takes it: after the first request frames go on without play
// while the writer finishes; the quitting line comes after a second of waiting; a request
// while it is shown abandons the saves, named at quit; one before it forces nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fake_raylib.h"
#include "game/endings.h"
#include "game/game.h"
#include "game/quitting.h"
#include "player/player.h"
#include "test_support.h"
#include "world/disk/disk.h"
#include "world/disk/disk_testing.h"
#include "world/disk/fs_seam.h"
#include "world/world.h"

namespace {

using namespace std::chrono_literals;

// ---- The steps alone

struct StepCase {
    const char *name;
    std::vector<std::pair<bool, float>> frames;  // request, frame time
    std::vector<QuitStep> steps;
};

TEST(QuitSteps, RequestsAreTakenAsTheLineStands) {
    const float f = 1.0f / 60.0f;
    using enum QuitStep;
    const StepCase cases[] = {
        {"play until asked", {{false, f}, {false, f}, {true, f}}, {PLAY, PLAY, BEGIN}},
        {"a second request before the line forces nothing",
         {{true, f}, {true, f}, {true, 0.5f}, {true, 0.49f}},
         {BEGIN, WAIT, WAIT, WAIT}},
        {"the line due but not yet shown forces nothing",
         {{true, f}, {false, 1.0f}, {true, f}},
         {BEGIN, WAIT, WAIT}},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        Quitting q;
        std::vector<QuitStep> got;
        for (const auto &[request, time] : c.frames) got.push_back(quit_step(q, request, time));
        EXPECT_EQ(got, c.steps);
    }

    // Shown, then asked again: forced; without a request it waits on.
    Quitting q;
    quit_step(q, true, f);
    EXPECT_FALSE(quitting_line_due(q));
    quit_step(q, false, 1.0f);
    ASSERT_TRUE(quitting_line_due(q));
    quitting_line_presented(q);
    EXPECT_EQ(quit_step(q, false, f), WAIT);
    EXPECT_EQ(quit_step(q, true, f), FORCE);
}

TEST(QuitSteps, TheQuittingLine) {
    EXPECT_EQ(quitting_text(1),
              "Quitting: saving 1 chunk; press Escape again to quit without them");
    EXPECT_EQ(quitting_text(3),
              "Quitting: saving 3 chunks; press Escape again to quit without them");
}

// ---- The loop, with the writer held in an fsync

struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = true;
    int waiting = 0;
};
Gate *gate = nullptr;

int gated_fsync(int fd) {
    {
        std::unique_lock lock(gate->mu);
        ++gate->waiting;
        gate->cv.notify_all();
        gate->cv.wait(lock, [] { return gate->open; });
        --gate->waiting;
    }
    return real_fs().fsync(fd);
}

fake::FrameInput closing() {
    fake::FrameInput in;
    in.close = true;
    return in;
}

fake::FrameInput pressing(int key) {
    fake::FrameInput in;
    in.down = {key};
    in.pressed = {key};
    return in;
}

class QuitLoop : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        gate = &gate_;
        set_world_ending(game_world_ending());
        fake::reset();
        disk_unlock(*world.disk);
    }
    void TearDown() override {
        set_gate(true);
        world = World{};  // lets the writer finish, then stops it
        set_writer_mode(WriterMode::ON_COMMIT);
        fs = real_fs();
        gate = nullptr;
        TempDirTest::TearDown();
    }
    void set_gate(bool open) {
        const std::lock_guard lock(gate_.mu);
        gate_.open = open;
        gate_.cv.notify_all();
    }
    // Start-up with a writer thread whose every fsync waits at the gate once it is shut.
    void start_with_held_writer() {
        FsSeam seam = real_fs();
        seam.fsync = gated_fsync;
        fs = seam;
        set_writer_mode(WriterMode::THREAD);
        testing::internal::CaptureStdout();
        startup();
        disk_wait(*world.disk);
        testing::internal::GetCapturedStdout();
        set_gate(false);
    }
    void wait_for_writer_at_gate() {
        std::unique_lock lock(gate_.mu);
        ASSERT_TRUE(gate_.cv.wait_for(lock, 10s, [&] { return gate_.waiting > 0; }));
    }
    // The frames whose drawing had the quitting line, by index.
    std::vector<int> quitting_line_frames(const std::string &want) {
        std::vector<int> frames;
        int frame = 0;
        for (const fake::TextDraw &t : fake::state.texts) {
            if (t.y == 25) ++frame;  // the status line opens each frame's text
            if (t.y == 50 && t.text == want) {
                EXPECT_EQ(t.x, 5);
                EXPECT_EQ(t.size, 20);
                EXPECT_TRUE(t.color.r == 253 && t.color.g == 249 && t.color.b == 0);
                frames.push_back(frame - 1);
            }
        }
        return frames;
    }

    Gate gate_;
};

TEST_F(QuitLoop, AHeldDiskKeepsTheFramesGoingUntilASecondRequestWhileTheLineIsShown) {
    start_with_held_writer();
    // The chunk's first save, as generated, made durable; then the tree's save held in an
    // fsync.
    set_gate(true);
    get_chunk(world, 0, 0);
    disk_wait(*world.disk);
    set_gate(false);
    set_tile(world, tree_tile, 10, 10);
    wait_for_writer_at_gate();
    // Escape at frame 1 begins the quit. Escape at 10, before the line, and D held meanwhile,
    // do nothing; the line is due after 60 frames of 1/60 s; Escape at 90 forces.
    std::vector<fake::FrameInput> script(91);
    script[1] = pressing(KEY_ESCAPE);
    script[10] = pressing(KEY_ESCAPE);
    for (int i = 20; i < 40; ++i) script[i].down = {KEY_D};
    script[90] = pressing(KEY_ESCAPE);
    fake::state.script = script;
    fake::state.close_after_script = false;

    testing::internal::CaptureStderr();
    const int status = game_loop();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    // Frames 1 to 89 were drawn while waiting; the frame of the forcing request was not.
    EXPECT_EQ(fake::state.frame, 90u);
    const std::vector<int> line =
        quitting_line_frames("Quitting: saving 1 chunk; press Escape again to quit without them");
    ASSERT_FALSE(line.empty());
    EXPECT_GE(line.front(), 60);
    EXPECT_LE(line.front(), 63);
    EXPECT_EQ(line.back(), 89);
    EXPECT_EQ(player.pos.x, 160.0f);  // D while quitting did not move the player
    EXPECT_EQ(err,
              "Unsaved changes lost at quit: data/worlds/test_world/chunks/0_0.chunk "
              "(still being written)\n");
}

TEST_F(QuitLoop, AnAbandonNamesWhatWouldBeLostAndNothingElse) {
    start_with_held_writer();
    const std::string path = "data/worlds/test_world/chunks/0_0.chunk";
    // A new chunk's first save, held: generated again at the next start, so nothing is lost.
    get_chunk(world, 0, 0);
    wait_for_writer_at_gate();
    EXPECT_EQ(world_saves_waiting(world), 1u);
    EXPECT_TRUE(disk_abandon(*world.disk).empty());
    // A tree queued behind it is named; and so is a tree whose save is held itself.
    set_tile(world, tree_tile, 10, 10);
    EXPECT_EQ(world_saves_waiting(world), 1u);
    std::vector<LostChunk> lost = disk_abandon(*world.disk);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].path, path);
    EXPECT_EQ(lost[0].reason, "waiting to be written");
}

TEST_F(QuitLoop, WithoutASecondRequestTheGameWaitsForTheDisk) {
    start_with_held_writer();
    set_tile(world, tree_tile, 10, 10);
    wait_for_writer_at_gate();
    std::vector<fake::FrameInput> script(2);
    script[1] = pressing(KEY_ESCAPE);
    fake::state.script = script;
    fake::state.close_after_script = false;
    // The disk comes back at frame 100, well after the quitting line: the loop ends once the
    // save is durable, with nothing lost.
    fake::state.after_frame = [this](std::size_t frame) {
        if (frame == 100) set_gate(true);
    };
    testing::internal::CaptureStderr();
    const int status = game_loop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
    EXPECT_GT(fake::state.frame, 100u);
    EXPECT_FALSE(
        quitting_line_frames("Quitting: saving 1 chunk; press Escape again to quit without them")
            .empty());
    EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 10, 10),
              test::tile_bytes(tree_tile));
}

// raylib 5.0 reports the close button on every frame once it was clicked: one request. Held
// through the quitting line, it forces nothing, and the game waits for the disk; Escape while
// the line is shown still quits without the saves.
TEST_F(QuitLoop, TheCloseButtonReportedOnEveryFrameIsOneRequest) {
    for (const bool escape_at_end : {false, true}) {
        SCOPED_TRACE(escape_at_end ? "then Escape" : "the close button alone");
        set_gate(true);
        fake::reset();
        world = World{};
        set_world_ending(game_world_ending());
        start_with_held_writer();
        set_tile(world, tree_tile, 10, 10);
        wait_for_writer_at_gate();
        std::vector<fake::FrameInput> script(150);
        for (std::size_t i = 1; i < script.size(); ++i) script[i].close = true;
        if (escape_at_end) script[100].pressed = {KEY_ESCAPE};
        fake::state.script = script;
        fake::state.close_after_script = true;  // and on every frame after the script
        fake::state.after_frame = [this](std::size_t frame) {
            if (frame == 120) set_gate(true);
        };
        testing::internal::CaptureStderr();
        const int status = game_loop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(quitting_line_frames(
                         "Quitting: saving 1 chunk; press Escape again to quit without them")
                         .empty());
        if (escape_at_end) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(fake::state.frame, 100u);
            EXPECT_EQ(err,
                      "Unsaved changes lost at quit: data/worlds/test_world/chunks/0_0.chunk "
                      "(still being written)\n");
        } else {
            EXPECT_EQ(status, 0) << err;
            EXPECT_GT(fake::state.frame, 120u);
            EXPECT_EQ(err, "");
            EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 10, 10),
                      test::tile_bytes(tree_tile));
        }
        fake::state.after_frame = nullptr;
    }
}

TEST_F(QuitLoop, QuickRequestsOnAWorkingDiskLoseNothing) {
    // Escape twice in a row, the close button, a press of Escape during the close: each ends
    // the game at the first request, with the tree planted just before on disk.
    const std::vector<std::vector<fake::FrameInput>> scripts = {
        {pressing(KEY_SPACE), pressing(KEY_ESCAPE), pressing(KEY_ESCAPE)},
        {pressing(KEY_SPACE), closing(), pressing(KEY_ESCAPE)},
    };
    for (const auto &script : scripts) {
        fake::reset();
        world = World{};
        disk_unlock(*world.disk);
        set_world_ending(game_world_ending());
        fake::state.script = script;
        fake::state.close_after_script = false;
        testing::internal::CaptureStdout();
        startup();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(game_loop(), 0);
        EXPECT_EQ(fake::state.frame, 1u);  // only the planting frame was drawn
        EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 10, 10),
                  test::tile_bytes(tree_tile));
    }
}

}  // namespace
