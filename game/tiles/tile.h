// Tile records and the tile catalogue.
#pragma once

#include <cstdint>

#include "raylib.h"

// Edge of a tile in pixels, in the world and in the tileset picture alike.
constexpr int TILE_SIZE = 16;

// One unsigned byte. A chunk file may bring in any byte value; the fixed underlying type
// lets the enum hold all of them as read. What each kind is, is in tile_kinds.h.
enum TileType : std::uint8_t {
    NOTHING = 0,
    WALL = 1,
    FOLIAGE = 2,
};

// Packed: the in-memory record is the 23-byte record of a chunk file on a little-endian host.
// The flags are one-byte integers read as booleans, so a byte of 9 from a file survives.
#pragma pack(push, 1)
struct Tile {
    std::int64_t atlas_x;
    std::int64_t atlas_y;
    Color tint;
    TileType type;
    std::uint8_t flag_a;
    std::uint8_t flag_b;
};
#pragma pack(pop)

static_assert(sizeof(Tile) == 23, "a tile is a 23-byte record");

inline constexpr Tile tree_tile = {0, 1, {17, 87, 30, 255}, WALL, 1, 1};
// Despite its name, a FOLIAGE tile: the ground every fresh chunk is filled with.
inline constexpr Tile nothing_tile = {1, 2, {30, 30, 0, 255}, FOLIAGE, 0, 0};
