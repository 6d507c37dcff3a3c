// The chunk record and the key under which the world holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tiles/tile.h"

// Edge of a chunk in tiles. Everything else about a chunk's size, its file's too, follows from
// this one number.
constexpr int CHUNK_SIZE = 32;

// Indexed tiles[local x][local y]. Packed like Tile, so the record is the chunk file's layout.
#pragma pack(push, 1)
struct Chunk {
    std::int64_t x;
    std::int64_t y;
    Tile tiles[CHUNK_SIZE][CHUNK_SIZE];
};
#pragma pack(pop)

static_assert(sizeof(Chunk) == 2 * sizeof(std::int64_t) + sizeof(Tile) * CHUNK_SIZE * CHUNK_SIZE,
              "a chunk is its two coordinates and CHUNK_SIZE x CHUNK_SIZE tiles, unpadded");

struct ChunkCoord {
    std::int64_t x;
    std::int64_t y;

    bool operator==(const ChunkCoord &) const = default;
};

struct ChunkCoordHash {
    std::size_t operator()(ChunkCoord c) const {
        // Mix both halves so neighbouring chunks do not collide in the low bits.
        std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(c.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= h >> 29;
        return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
    }
};
