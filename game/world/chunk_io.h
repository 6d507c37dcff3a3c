// Moving one chunk between memory and its file, through the world's disk layer.
//
// A chunk whose newest image the layer holds (its save queued, under way or failed, or its
// file never to be written) is loaded from that image. Otherwise what lies at the chunk path
// decides: a whole file is read; a missing one generated and saved; a damaged one generated
// from its whole tile records and set aside, never overwritten or deleted; an unreadable one
// played from memory and never written. The read is the disk layer's (world/disk/disk.h): on
// its reader thread, maybe made ahead, and acted on here the same way in every case.
#pragma once

#include <cstdint>

#include "world/chunk.h"
#include "world/world.h"

// Queues a save of the chunk's file, named after the chunk's own x and y.
void save_chunk(const Chunk &chunk, World &world);

// The chunk at (x, y), once what lies at its path is known: true with the chunk in `out`.
// False while its read is on its way (asked for; ask again): nothing is generated, saved or
// reported for it until then. Waits at most the rest of the frame's budget.
bool try_load_chunk(std::int64_t x, std::int64_t y, World &world, Chunk &out);

// The chunk at (x, y), waiting as long as its read takes: for tools and tests. The result
// always carries the requested coordinates.
Chunk load_chunk(std::int64_t x, std::int64_t y, World &world);
