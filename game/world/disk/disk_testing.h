// Calls of the disk layer that only tests and benchmarks make: the game and quon-world never
// need them.
#pragma once

#include <vector>

#include "world/chunk.h"
#include "world/disk/disk.h"

// Lets go of the lock, for a process that opens the same world again.
void disk_unlock(WorldDisk &disk);

// The chunks counted in unsaved_chunks and unsaveable_chunks of disk_summary, in no particular
// order. The layer keeps each one's newest image in memory.
std::vector<ChunkCoord> disk_unsaved_chunks(const WorldDisk &disk);

// ReadAheadMode::STEPPED: the next read, on the caller's thread. False when nothing is left to
// read.
bool disk_read_ahead_step(WorldDisk &disk);

// Returns once nothing is left to read (running the reads, with STEPPED).
void disk_read_ahead_settle(WorldDisk &disk);
