// Chunk files and tile records as bytes, from the game's own encoder: what the tests compare
// the files on disk against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tiles/tile.h"
#include "world/chunk.h"

using Bytes = std::vector<std::uint8_t>;

// The chunk that holds tile (x, y): floor division by CHUNK_SIZE in whole numbers, the tests'
// own reckoning of where the game places a tile. (12, 12) for the start-up tree at (400, 400).
ChunkCoord chunk_of_tile(std::int64_t x, std::int64_t y);

// The name of that chunk's file: "12_12.chunk" for tile (400, 400).
std::string chunk_file_of_tile(std::int64_t x, std::int64_t y);

// The file image of a chunk, as a save writes it.
Bytes encoded(const Chunk &chunk);

// The 23-byte record of a tile.
Bytes tile_bytes(const Tile &tile);

// Where the record of local tile (lx, ly) starts in a chunk file: the records follow the
// header column by column.
std::size_t tile_record_offset(int lx, int ly);

// The tile record at local (lx, ly) of a chunk file image; empty when the image is too short.
Bytes tile_record(const Bytes &file, int lx, int ly);
