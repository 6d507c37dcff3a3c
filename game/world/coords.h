// Conversions between pixel, tile, chunk and in-chunk positions.
#pragma once

#include <cstdint>

#include "raylib.h"
#include "world/chunk.h"

// A tile or local position as whole numbers.
struct Vec2i {
    std::int64_t x;
    std::int64_t y;

    bool operator==(const Vec2i &) const = default;
};

// Tile components below this in magnitude are exact as floats, and so is every conversion
// here; beyond it tiles are placed by rounded floats.
inline constexpr std::int64_t TILE_WORKING_RANGE = std::int64_t{1} << 24;

Vector2 vec2i_to_vec2(std::int64_t x, std::int64_t y);

// Truncates toward zero to 32 bits, then widens. Not-a-number gives 0 and values outside the
// 32-bit range saturate; callers only pass whole numbers well inside it.
Vec2i vec2_to_vec2i(Vector2 v);

// floor(tile / CHUNK_SIZE) per axis. Despite its name it takes a tile position, not pixels.
ChunkCoord world_pos_to_chunk_pos(Vector2 tile);

// tile - CHUNK_SIZE * floor(tile / CHUNK_SIZE) per axis: always 0..CHUNK_SIZE - 1, for every
// 64-bit input.
Vec2i get_local_chunk_pos(std::int64_t x, std::int64_t y);

// Where tile (x, y) lies: its chunk by world_pos_to_chunk_pos, its place in that chunk by
// get_local_chunk_pos. The store and quon-world both place tiles through this one function.
struct TilePlace {
    ChunkCoord chunk;
    Vec2i local;
};

TilePlace place_of_tile(std::int64_t x, std::int64_t y);
