/*
 * Blocks the stop signals so that they stay pending, then polls for one without waiting; `held`
 * keeps a poll from using held_set before it is filled.
 */
#include "stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

bool held = false;
sigset_t held_set;

}  // namespace

void hold_stop_signals() {
    sigemptyset(&held_set);
    for (int sig : STOP_SIGNALS) {
        struct sigaction old;
        // An ignored signal stays out of held_set, so take_stop_signal never reports it.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaddset(&held_set, sig);
    }
    sigprocmask(SIG_BLOCK, &held_set, nullptr);
    held = true;
}

int take_stop_signal() {
    if (!held) return 0;
    const timespec now = {0, 0};
    const int sig = sigtimedwait(&held_set, nullptr, &now);
    return sig > 0 ? sig : 0;
}

int report_stop(int sig, const char *what) {
    const char *abbrev = sigabbrev_np(sig);
    std::fprintf(stderr, "quon-world: stopped by SIG%s; %s\n", abbrev != nullptr ? abbrev : "?",
                 what);
    // SIGTERM is 15, so it gives 143.
    return 128 + sig;
}
