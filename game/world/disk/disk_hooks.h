// Beside the file-system seam, the two other things a test of the disk layer stands in for:
// the clock the layer reads (how long a save has waited), and the writer thread's turns that
// are not file-system calls, so a scheduler can make each of them a step of its own.
#pragma once

#include <chrono>

// The time the layer reads. Starts as the steady clock.
extern std::chrono::steady_clock::time_point (*disk_now)();

enum class WriterTurn {
    TAKE,  // about to take what is queued as its next batch; no lock held
    IDLE,  // nothing queued: about to wait for work, with the writer's lock held
};

// Called by the writer thread at each of its turns; null in the game.
extern void (*writer_turn)(WriterTurn turn);
