// The generator of chunks that have never been stored.
#pragma once

#include <cstdint>

#include "world/chunk.h"

// Local x and y of the tree the generator puts in every chunk: its centre, (16, 16) in a chunk
// of 32.
constexpr int GENERATED_TREE_LOCAL = CHUNK_SIZE / 2;

// Ground of nothing_tile with one tree_tile at local (GENERATED_TREE_LOCAL,
// GENERATED_TREE_LOCAL). Deterministic: the same coordinates always give the same bytes.
Chunk generate_chunk(std::int64_t x, std::int64_t y);
