// Chunk files and tile records as bytes, from the game's own encoder: what the tests compare
// the files on disk against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiles/tile.h"
#include "world/chunk.h"

using Bytes = std::vector<std::uint8_t>;

// The file image of a chunk, as a save writes it.
Bytes encoded(const Chunk &chunk);

// The 23-byte record of a tile.
Bytes tile_bytes(const Tile &tile);

// Where the record of local tile (lx, ly) starts in a chunk file: the records follow the
// header column by column.
std::size_t tile_record_offset(int lx, int ly);

// The tile record at local (lx, ly) of a chunk file image; empty when the image is too short.
Bytes tile_record(const Bytes &file, int lx, int ly);
