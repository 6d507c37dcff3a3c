// Which chunks a map shows and how: from the names in a world's chunks directory, without
// reading any file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "entries.h"
#include "map_size.h"

enum class ChunkState : std::uint8_t {
    SAVED,    // drawn from `entry`
    DAMAGED,  // only files that cannot be drawn: wrong size, not regular, set aside
};

struct PlannedChunk {
    ChunkState state = ChunkState::DAMAGED;
    const Entry *entry = nullptr;  // for SAVED
};

struct MapPlan {
    // Keyed (y, x), so that the chunks come a chunk row at a time, west to east.
    std::map<std::pair<std::int64_t, std::int64_t>, PlannedChunk> chunks;
    std::size_t not_chunks = 0;  // entries that are no chunk's file at all (temporary, other)
};

// The entries must outlive the plan.
MapPlan plan_map(const ChunksDir &dir);

// The box around every planned chunk; false when there is none.
bool plan_bounds(const MapPlan &plan, ChunkBounds &out);

// How many planned chunks lie inside `b`, and how many of those are damaged.
struct ChunkCounts {
    std::size_t planned = 0;
    std::size_t damaged = 0;
};
ChunkCounts count_inside(const MapPlan &plan, const ChunkBounds &b);

// The box around the largest group of planned chunks that touch, corners included: the
// part of a world worth suggesting when most of its box is empty. The plan must not be
// empty.
ChunkBounds largest_group(const MapPlan &plan);
