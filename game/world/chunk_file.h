// The chunk file format, in one place.
//
// A chunk file is exactly CHUNK_FILE_BYTES long (23568 bytes for chunks of 32 x 32 tiles), with
// no header, version or checksum. With S = CHUNK_SIZE:
//
//   offset  size        field
//   0       8           x, chunk column, signed 64-bit little-endian
//   8       8           y, chunk row, signed 64-bit little-endian
//   16      S * S * 23  tile records; record k holds local (k / S, k % S), local y fastest
//
// A tile record (23 bytes):
//
//   0   8  atlas_x, signed 64-bit little-endian
//   8   8  atlas_y, signed 64-bit little-endian
//   16  4  tint red, green, blue, alpha
//   20  1  type, a row of TILE_KINDS in tiles/tile_kinds.h; any other byte is kept as read
//   21  1  flag_a (0 false, 1 true; any other byte is kept as read)
//   22  1  flag_b
//
// Encoding and decoding go field by field, so the host's byte order and padding never leak
// into the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "world/chunk.h"

constexpr std::size_t CHUNK_HEADER_BYTES = 16;
constexpr std::size_t TILE_RECORD_BYTES = 23;
constexpr std::size_t CHUNK_FILE_BYTES =
    CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * CHUNK_SIZE * CHUNK_SIZE;

// The in-memory record is the file's layout (chunk.h).
static_assert(CHUNK_FILE_BYTES == sizeof(Chunk));

using ChunkBytes = std::array<std::uint8_t, CHUNK_FILE_BYTES>;

void encode_tile(const Tile &tile, std::uint8_t *out);
Tile decode_tile(const std::uint8_t *in);

void encode_chunk(const Chunk &chunk, ChunkBytes &out);

// Decodes a whole chunk file image. The coordinates are the file's own.
Chunk decode_chunk(const ChunkBytes &in);

// Copies over `chunk` every whole tile record held in the first `size` bytes of a file
// image, leaving the rest of the chunk and its coordinates as they are. Returns how many.
std::size_t decode_whole_tiles(const std::uint8_t *in, std::size_t size, Chunk &chunk);
