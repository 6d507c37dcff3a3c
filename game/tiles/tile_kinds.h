// The kinds of tile, one row each. Everything that treats tiles by their type reads this
// table: movement (what blocks), the status line (the name), world drawing (what is drawn),
// quon-world's check, map and help, and tools/make_tileset.py, which draws the cell of each
// row's tile. A new kind is an enum member in tile.h (with its tile there, if the game places
// one), one row here, and its picture in tools/make_tileset.py; see the README.
//
// Header-only, so quon-world, which links only the disk module, reads the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "tiles/tile.h"

// A flat colour, red green blue: how quon-world's small maps show a kind.
struct FlatColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const FlatColour &) const = default;
};

struct TileKind {
    TileType type;
    const char *name;  // the enum member, as the status line and quon-world print it
    bool known;        // false only for UNKNOWN_TILE_KIND: a byte no row names
    bool blocks;       // the player cannot step onto it
    bool drawn;        // the game draws its tileset cell; a kind that is not leaves black
    FlatColour map_colour;
    const char *colour_name;  // for map_colour, in the legend of quon-world's map help
    const char *shows;        // what the legend says it is ("a tree"), for a drawn kind
    // The tile of this kind the game places (tile.h), whose tileset cell and tint the tileset
    // script draws; nullptr for a kind nothing places.
    const Tile *tile;
};

// In type order: row k is the kind of type byte k.
// clang-format off
inline constexpr TileKind TILE_KINDS[] = {
    // type    name       known  blocks drawn  map_colour      colour   shows     tile
    {NOTHING, "NOTHING", true,  false, false, {0, 0, 0},      "black", "",       nullptr},
    {WALL,    "WALL",    true,  true,  true,  {40, 170, 60},  "green", "a tree", &tree_tile},
    {FOLIAGE, "FOLIAGE", true,  false, true,  {150, 130, 80}, "tan",   "ground", &nothing_tile},
};
// clang-format on

inline constexpr std::size_t TILE_KIND_COUNT = std::size(TILE_KINDS);

// What any other byte from a chunk file is: kept as read, drawn by its cell, blocking
// nothing, and white on small maps.
inline constexpr TileKind UNKNOWN_TILE_KIND = {.type = TileType{0},
                                               .name = nullptr,
                                               .known = false,
                                               .blocks = false,
                                               .drawn = true,
                                               .map_colour = {255, 255, 255},
                                               .colour_name = "white",
                                               .shows = "",
                                               .tile = nullptr};

constexpr bool rows_in_type_order() {
    for (std::size_t k = 0; k < TILE_KIND_COUNT; ++k)
        if (TILE_KINDS[k].type != k || !TILE_KINDS[k].known) return false;
    return true;
}
static_assert(rows_in_type_order(), "row k of TILE_KINDS is the kind of type byte k");

constexpr const TileKind &tile_kind(TileType type) {
    return type < TILE_KIND_COUNT ? TILE_KINDS[type] : UNKNOWN_TILE_KIND;
}

// The enum member a type byte names, or nullptr for a byte that names none.
constexpr const char *tile_type_member(TileType type) { return tile_kind(type).name; }

constexpr bool tile_blocks(TileType type) { return tile_kind(type).blocks; }
