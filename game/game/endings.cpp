#include "game/endings.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t quit_signal = 0;
FinishWorld finish = nullptr;
// Set by whoever runs finish first, so that it never runs twice, not even when exit() is
// called while it runs.
std::atomic<bool> finish_started{false};
std::atomic<bool> all_saved{true};

extern "C" void on_quit_signal(int sig) { quit_signal = sig; }

void catch_quit_signal(int sig) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction sa = {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    // Restarted calls: a signal must not turn a save in progress into a failed one.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// Reached through exit() from anywhere but the end of main: Xlib's handlers of a lost
// connection or a fatal X error, a failed start. The window is gone or was never there,
// so only the world's part runs.
void finish_at_exit() {
    if (finish_started.load()) return;
    if (finish_world_once()) return;
    // Whatever status exit() was given, changes were lost.
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

void install_endings(FinishWorld finish_world) {
    finish = finish_world;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) catch_quit_signal(sig);
    std::atexit(finish_at_exit);
}

bool quit_requested() { return quit_signal != 0; }

bool finish_world_once() {
    if (finish == nullptr || finish_started.exchange(true)) return all_saved.load();
    all_saved = finish();
    return all_saved.load();
}
