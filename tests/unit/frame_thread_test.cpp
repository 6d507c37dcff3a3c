// The frame thread never touches the disk once the window is open: over the game's own
// start-up, a first run's walk across chunk borders with trees planted, saves that fail and
// heal, and the quit, every file-system call of the world is made by the layer's writer or
// reader thread. The seam double records the thread of every call. (The watch's queue of
// events, which the frame takes from the kernel, never from the disk, is the one call the
// frame may make: the double does not log it.)
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "fake_raylib.h"
#include "fault_fs.h"
#include "game/endings.h"
#include "game/game.h"
#include "test_support.h"
#include "world/disk/disk.h"
#include "world/disk/disk_testing.h"
#include "world/world.h"

namespace {

using faults::Call;

fake::FrameInput holding(int key) {
    fake::FrameInput in;
    in.down = {key};
    in.frame_time = 0.21f;  // past the step cooldown: a step every frame its chunk is in
    return in;
}

class FrameThread : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        set_world_ending(game_world_ending());
        fake::reset();
        disk_unlock(*world.disk);
        set_writer_mode(WriterMode::THREAD);
        set_read_ahead_mode(ReadAheadMode::THREAD);
    }
    void TearDown() override {
        world = World{};
        set_read_ahead_mode(ReadAheadMode::OFF);
        set_writer_mode(WriterMode::ON_COMMIT);
        TempDirTest::TearDown();
    }

    faults::FaultFs fault_fs_;
};

TEST_F(FrameThread, MakesNoFileSystemCallOnceTheWindowIsOpen) {
    const std::thread::id frame = std::this_thread::get_id();
    std::size_t window_opened = 0;
    fake::state.on_init_window = [&] { window_opened = faults::log().size(); };
    // The first saves' temporary files cannot be synced: they fail, are retried and heal.
    faults::fail(Call::FSYNC, ".tmp", EIO, 3);

    // D held for the walk from tile (10, 10) across x = 32 and x = 64, Space now and then,
    // then the close button.
    std::vector<fake::FrameInput> script;
    for (int i = 0; i < 400; ++i) {
        script.push_back(holding(KEY_D));
        if (i % 50 == 10) script.back().pressed = {KEY_SPACE};
    }
    fake::state.script = script;

    testing::internal::CaptureStdout();  // the first run's "Data dir" line
    testing::internal::CaptureStderr();  // the failed saves' lines
    startup();
    const int status = game_loop();
    world = World{};  // the world's teardown, as at the end of main
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();

    ASSERT_GT(window_opened, 0u) << "the directories before the window";
    const std::vector<faults::Logged> &log = faults::log();
    std::size_t on_frame = 0, after = 0;
    for (std::size_t i = window_opened; i < log.size(); ++i) {
        ++after;
        if (log[i].thread != frame) continue;
        ++on_frame;
        ADD_FAILURE() << "the frame thread made " << faults::call_name(log[i].call) << " "
                      << log[i].path;
    }
    EXPECT_EQ(on_frame, 0u);
    EXPECT_GT(after, 100u) << "the layer's threads made the world's calls";
    EXPECT_NE(errors.find("Cannot save chunk file"), std::string::npos) << "saves failed";
    EXPECT_EQ(status, 0) << "and healed: nothing lost at quit\n" << errors;
    EXPECT_GT(faults::count(Call::RENAME, "2_0.chunk"), 0u) << "the walk reached chunk (2, 0)";
}

}  // namespace
