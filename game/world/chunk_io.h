// Moving one chunk between memory and its file, through the world's disk layer.
//
// A chunk whose newest image the layer holds (its save queued, under way or failed, or its
// file never to be written) is loaded from that image. Otherwise what lies at the chunk path
// decides: a whole file is read; a missing one generated and saved; a damaged one generated
// from its whole tile records and set aside, never overwritten or deleted; an unreadable one
// played from memory and never written. A whole or missing file may have been read ahead
// (world/disk/disk.h): the load then takes it from memory and acts on it the same way.
#pragma once

#include <cstdint>

#include "world/chunk.h"
#include "world/world.h"

// Queues a save of the chunk's file, named after the chunk's own x and y.
void save_chunk(const Chunk &chunk, World &world);

// The chunk at (x, y). The result always carries the requested coordinates.
Chunk load_chunk(std::int64_t x, std::int64_t y, World &world);
