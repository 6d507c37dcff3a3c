// Moving one chunk between memory and its file, through the world's disk module.
//
// What lies at a chunk path is classified once (see world/disk/reader.h). A whole file is
// read; a missing one generated and written; a damaged one moved aside, never overwritten or
// deleted, keeping its whole tile records; an unreadable one is never moved or written while
// its chunk is in memory. Saves go through world/disk/writer.h.
#pragma once

#include <cstdint>

#include "world/chunk.h"
#include "world/world.h"

// Writes the chunk's file, named after the chunk's own x and y. Returns false when it could
// not be written, and reports the first failure of a streak on stderr. The chunk then counts
// as unsaved when it differs from what loading it again would give.
bool save_chunk(const Chunk &chunk, World &world);

// The chunk at (x, y) from its file or, when there is none, generated and written at once.
// The result always carries the requested coordinates.
Chunk load_chunk(std::int64_t x, std::int64_t y, World &world);

// Saves a chunk about to leave memory. True when it may be dropped: it is on disk, or nothing
// would be lost (its file holds the same bytes, or the generator makes exactly this chunk
// again, or an unreadable file it stands for is still untouched).
bool save_for_unload(const Chunk &chunk, World &world);

// True when the chunk in memory differs from what loading it again would give.
bool holds_unsaved_changes(const Chunk &chunk, const World &world);

// Saves again every loaded chunk whose last save failed.
void retry_unsaved(World &world);
