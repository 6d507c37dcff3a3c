// The generator of chunks that have never been stored.
#pragma once

#include <cstdint>

#include "world/chunk.h"

// Ground of nothing_tile with one tree_tile at local (16, 16). Deterministic: the same
// coordinates always give the same bytes.
Chunk generate_chunk(std::int64_t x, std::int64_t y);
