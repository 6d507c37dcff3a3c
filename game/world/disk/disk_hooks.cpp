/*
 * Gives the disk layer's two replaceable function pointers their defaults.
 */
#include "world/disk/disk_hooks.h"

namespace {

std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

}  // namespace

std::chrono::steady_clock::time_point (*disk_now)() = steady_now;

// Null until set, so check before calling.
void (*writer_turn)(WriterTurn turn) = nullptr;
