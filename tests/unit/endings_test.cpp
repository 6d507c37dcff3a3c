// The endings of the game: a quit signal only asks the frame loop to end, and the world's
// part of the quit path runs exactly once however the process ends. Each case runs in a
// child process, since handlers and atexit hooks are for the whole process.
#include "game/endings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fake_raylib.h"
#include "game/game.h"
#include "test_support.h"
#include "world/world.h"

namespace {

int finishes = 0;
bool all_saved = true;

// Stands for the world's part of the quit path; says how often it ran.
bool finish_world() {
    ++finishes;
    std::fprintf(stderr, "finish %d\n", finishes);
    return all_saved;
}

// Installs the endings over the defaults a shell gives, or with `ignored` ignored before.
void install(bool saved, int ignored = 0) {
    all_saved = saved;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ}) std::signal(sig, SIG_DFL);
    if (ignored != 0) std::signal(ignored, SIG_IGN);
    install_endings(finish_world);
}

using testing::ExitedWithCode;

TEST(EndingsDeathTest, TheQuitPathRunsOnceAndSetsTheStatus) {
    // As main ends: the report's result is the status, and exit() does not run it again.
    EXPECT_EXIT(
        {
            install(true);
            finish_world_once();
            std::exit(finish_world_once() ? 0 : 1);
        },
        ExitedWithCode(0), "^finish 1\n$");
    EXPECT_EXIT(
        {
            install(false);
            std::exit(finish_world_once() ? 0 : 1);
        },
        ExitedWithCode(1), "^finish 1\n$");
}

TEST(EndingsDeathTest, AnExitFromElsewhereRunsTheQuitPath) {
    // Xlib's end of a lost display: exit(1), the report, and status 1 either way.
    EXPECT_EXIT(
        {
            install(true);
            std::exit(1);
        },
        ExitedWithCode(1), "^finish 1\n$");
    EXPECT_EXIT(
        {
            install(false);
            std::exit(1);
        },
        ExitedWithCode(1), "^finish 1\n$");
    // Whatever status exit() is given, a loss makes it 1; with nothing lost it stays.
    EXPECT_EXIT(
        {
            install(false);
            std::exit(0);
        },
        ExitedWithCode(1), "^finish 1\n$");
    EXPECT_EXIT(
        {
            install(true);
            std::exit(0);
        },
        ExitedWithCode(0), "^finish 1\n$");
}

TEST(EndingsDeathTest, QuitSignalsAreCaughtUnlessIgnoredAtStart) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                install(true);
                if (quit_requested()) std::_Exit(3);
                std::raise(sig);
                std::_Exit(quit_requested() ? 0 : 4);
            },
            ExitedWithCode(0), "^$");
        // As under nohup: ignored before, ignored still.
        EXPECT_EXIT(
            {
                install(true, sig);
                std::raise(sig);
                std::_Exit(quit_requested() ? 4 : 0);
            },
            ExitedWithCode(0), "^$");
    }
}

// 0 when a write to a pipe with no reader fails with EPIPE and one past the file-size limit
// with EFBIG, both leaving the process running.
int write_failures() {
    int fds[2];
    if (pipe(fds) != 0) return 3;
    close(fds[0]);
    const bool epipe = write(fds[1], "x", 1) < 0 && errno == EPIPE;
    const struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    char path[] = "/tmp/quon-endings-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 3;
    unlink(path);
    static char block[8192];
    const bool efbig = pwrite(fd, block, sizeof block, 4096) < 0 && errno == EFBIG;
    return epipe && efbig ? 0 : 4;
}

TEST(EndingsDeathTest, WritesToAClosedPipeOrPastTheSizeLimitOnlyFail) {
    EXPECT_EXIT(
        {
            install(true);
            std::_Exit(write_failures());
        },
        ExitedWithCode(0), "^$");
}

class EndingsLoopDeathTest : public test::TempDirTest {};

TEST_F(EndingsLoopDeathTest, ASignalEndsARunningFrameLoop) {
    EXPECT_EXIT(
        {
            install(true);
            fake::reset();
            fake::state.close_after_script = false;  // the window never asks to close
            disk_unlock(*world.disk);
            startup();
            std::thread([] {
                usleep(200 * 1000);
                kill(getpid(), SIGTERM);
            }).detach();
            game_loop();
            std::fprintf(stderr, "frames %d\n", fake::state.frame > 0 ? 1 : 0);
            std::exit(finish_world_once() ? 0 : 1);
        },
        ExitedWithCode(0), "frames 1\nfinish 1\n$");
}

}  // namespace
