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
#include <vector>

#include "fake_raylib.h"
#include "game/game.h"
#include "test_support.h"
#include "world/disk/disk_testing.h"
#include "world/world.h"

namespace {

int finishes = 0;
bool all_saved = true;
// How many polls the fake writer needs before it has finished; -1: never (a hung disk).
int polls_left = 0;

// Stands for the world's part of the quit path; says what ran, and how often.
WorldEnding fake_world() {
    return {
        .begin = [] { std::fprintf(stderr, "begin\n"); },
        .finished =
            [] {
                if (polls_left < 0) return false;
                return polls_left-- <= 0;
            },
        .end =
            [] {
                std::fprintf(stderr, "finish %d\n", ++finishes);
                return all_saved;
            },
        .abandon =
            [] {
                std::fprintf(stderr, "abandon %d\n", ++finishes);
                return false;
            },
    };
}

// The signals that take the quit path, and those that report a fault and keep their default.
std::vector<int> quit_signals() {
    std::vector<int> sigs = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT,   SIGUSR1,
                             SIGUSR2, SIGPWR,  SIGALRM,   SIGVTALRM, SIGPROF,
                             SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGIO,     SIGPIPE};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
    return sigs;
}
const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Installs the endings over the defaults a shell gives, or with `ignored` ignored before.
void install(bool saved, int ignored = 0) {
    all_saved = saved;
    for (int sig : quit_signals()) std::signal(sig, SIG_DFL);
    if (ignored != 0) std::signal(ignored, SIG_IGN);
    install_endings(fake_world());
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
        ExitedWithCode(0), "^begin\nfinish 1\n$");
    EXPECT_EXIT(
        {
            install(false);
            std::exit(finish_world_once() ? 0 : 1);
        },
        ExitedWithCode(1), "^begin\nfinish 1\n$");
    // As the frame loop takes it: begun once, polled until finished, ended once.
    EXPECT_EXIT(
        {
            install(false);
            polls_left = 3;
            begin_quit();
            begin_quit();
            int polls = 1;
            while (!quit_finished()) ++polls;
            std::fprintf(stderr, "polls %d\n", polls);
            const bool first = end_quit();
            // An abandon after the end reports nothing more.
            std::exit(first == abandon_quit() && !end_quit() ? end_process(1) : 3);
        },
        ExitedWithCode(1), "^begin\npolls 4\nfinish 1\n$");
}

TEST(EndingsDeathTest, AnExitFromElsewhereRunsTheQuitPath) {
    // Xlib's end of a lost display: exit(1), the report, and status 1 either way.
    EXPECT_EXIT(
        {
            install(true);
            std::exit(1);
        },
        ExitedWithCode(1), "^begin\nfinish 1\n$");
    EXPECT_EXIT(
        {
            install(false);
            std::exit(1);
        },
        ExitedWithCode(1), "^begin\nfinish 1\n$");
    // Whatever status exit() is given, a loss makes it 1; with nothing lost it stays.
    EXPECT_EXIT(
        {
            install(false);
            std::exit(0);
        },
        ExitedWithCode(1), "^begin\nfinish 1\n$");
    EXPECT_EXIT(
        {
            install(true);
            std::exit(0);
        },
        ExitedWithCode(0), "^begin\nfinish 1\n$");
}

TEST(EndingsDeathTest, QuitSignalsAreCaughtUnlessIgnoredAtStart) {
    for (int sig : quit_signals()) {
        SCOPED_TRACE(strsignal(sig));
        // raise() sends it as another process would (not as a failed write of the game's).
        EXPECT_EXIT(
            {
                install(true);
                if (quit_requested()) std::_Exit(3);
                std::raise(sig);
                std::raise(sig);
                std::_Exit(quit_requested() && take_quit_signals() == 2 && take_quit_signals() == 0
                               ? 0
                               : 4);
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

// Started with quit signals blocked in the inherited mask (a launcher that blocks SIGTERM):
// each is unblocked, and one already pending counts as a request; an ignored one stays
// ignored.
TEST(EndingsDeathTest, QuitSignalsBlockedAtStartAreUnblocked) {
    const auto block = [](int sig) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, nullptr);
    };
    for (int sig : quit_signals()) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                block(sig);
                install(true);
                std::raise(sig);
                std::_Exit(take_quit_signals() == 1 ? 0 : 4);
            },
            ExitedWithCode(0), "^$");
        EXPECT_EXIT(
            {
                block(sig);
                std::signal(sig, SIG_DFL);
                std::raise(sig);  // pending before the game starts
                install(true);
                std::_Exit(take_quit_signals() == 1 ? 0 : 4);
            },
            ExitedWithCode(0), "^$");
        EXPECT_EXIT(
            {
                block(sig);
                install(true, sig);
                std::raise(sig);
                std::_Exit(quit_requested() ? 4 : 0);
            },
            ExitedWithCode(0), "^$");
    }
}

TEST(EndingsDeathTest, FaultSignalsAreLeftAsTheyWere) {
    // Their default, or a sanitizer's handler in a sanitizer build.
    for (int sig : FAULT_SIGNALS) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                struct sigaction before = {};
                struct sigaction after = {};
                sigaction(sig, nullptr, &before);
                install_endings(fake_world());
                sigaction(sig, nullptr, &after);
                std::_Exit(before.sa_handler == after.sa_handler ? 0 : 4);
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
            // Failed writes are reported where they fail: no quit request.
            const int failures = write_failures();
            std::_Exit(failures != 0 ? failures : quit_requested() ? 5 : 0);
        },
        ExitedWithCode(0), "^$");
}

TEST(EndingsDeathTest, AnExitWhileTheDiskHangsAbandonsAtAQuitSignal) {
    // The display lost while the writer never finishes: the atexit hook waits, and a quit
    // signal then abandons the saves, named, with status 1.
    EXPECT_EXIT(
        {
            install(true);
            polls_left = -1;
            std::thread([] {
                usleep(100 * 1000);
                kill(getpid(), SIGTERM);
            }).detach();
            std::exit(0);
        },
        ExitedWithCode(1), "^begin\nabandon 1\n$");
}

class EndingsLoopDeathTest : public test::TempDirTest {};

TEST_F(EndingsLoopDeathTest, ASignalEndsARunningFrameLoop) {
    EXPECT_EXIT(
        {
            install_endings(game_world_ending());
            fake::reset();
            fake::state.close_after_script = false;  // the window never asks to close
            disk_unlock(*world.disk);
            startup();
            std::thread([] {
                usleep(200 * 1000);
                kill(getpid(), SIGTERM);
            }).detach();
            const int status = game_loop();
            std::fprintf(stderr, "frames %d\n", fake::state.frame > 0 ? 1 : 0);
            std::exit(end_process(status));
        },
        ExitedWithCode(0), "^frames 1\n$");
}

}  // namespace
