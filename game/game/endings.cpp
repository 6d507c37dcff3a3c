#include "game/endings.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "log/messages.h"

namespace {

std::atomic<int> quit_signals{0};
pid_t own_pid = 0;
WorldEnding ending{};
bool have_ending = false;
// Set by whoever takes each step first, so that none runs twice, not even when exit() is
// called while one runs.
std::atomic<bool> begun{false};
std::atomic<bool> reported{false};
std::atomic<bool> abandoned{false};
std::atomic<bool> all_saved{true};

// A write of the game's own that failed raises these with the sender the process itself;
// the write then fails with EPIPE or EFBIG, and that is reported where it happens.
bool own_write_failure(int sig, const siginfo_t *info) {
    return (sig == SIGPIPE || sig == SIGXFSZ) && info != nullptr && info->si_code == SI_USER &&
           info->si_pid == own_pid;
}

extern "C" void on_quit_signal(int sig, siginfo_t *info, void *) {
    if (own_write_failure(sig, info)) return;
    quit_signals.fetch_add(1);
}

void catch_quit_signal(int sig) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction sa = {};
    sa.sa_sigaction = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    // Restarted calls: a signal must not turn a save in progress into a failed one.
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(sig, &sa, nullptr);
    // Blocked in the mask the game was started with, it would never arrive; one already
    // pending arrives now, as a request.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Reached through exit() from anywhere but the end of main: Xlib's handlers of a lost
// connection or a fatal X error, a failed start. The window is gone or was never there,
// so only the world's part runs.
void finish_at_exit() {
    if (reported.load()) return;
    const bool saved = finish_world_once();
    const bool flushed = flush_process_messages();
    // Whatever status exit() was given, changes were lost; and an abandoned writer must not
    // be waited for by the destructors.
    if (!saved || abandoned.load()) std::_Exit(1);
    (void)flushed;  // a stuck stderr holds no lock the rest of exit() needs
}

}  // namespace

void set_world_ending(const WorldEnding &world) {
    ending = world;
    have_ending = true;
    begun = false;
    reported = false;
    abandoned = false;
    all_saved = true;
}

void install_endings(const WorldEnding &world) {
    set_world_ending(world);
    own_pid = getpid();
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPWR, SIGALRM, SIGVTALRM,
                    SIGPROF, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGIO, SIGPIPE})
        catch_quit_signal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_quit_signal(sig);
    std::atexit(finish_at_exit);
}

bool quit_requested() { return quit_signals.load() != 0; }

int take_quit_signals() {
    static int taken = 0;
    const int now = quit_signals.load();
    const int fresh = now - taken;
    taken = now;
    return fresh;
}

void begin_quit() {
    if (!have_ending || begun.exchange(true)) return;
    ending.begin();
}

bool quit_finished() {
    if (!have_ending || reported.load()) return true;
    begin_quit();
    return ending.finished();
}

bool end_quit() {
    if (!have_ending || reported.exchange(true)) return all_saved.load();
    all_saved = ending.end();
    return all_saved.load();
}

bool abandon_quit() {
    if (!have_ending || reported.exchange(true)) return all_saved.load();
    abandoned = true;
    all_saved = ending.abandon();
    return all_saved.load();
}

bool finish_world_once() {
    if (!have_ending || reported.load()) return all_saved.load();
    take_quit_signals();  // those before now were taken by the frame loop, or started this
    while (!quit_finished()) {
        if (take_quit_signals() > 0) return abandon_quit();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return end_quit();
}

int end_process(int status) {
    const bool flushed = flush_process_messages();
    if (abandoned.load() || !flushed) std::_Exit(status);
    return status;
}
