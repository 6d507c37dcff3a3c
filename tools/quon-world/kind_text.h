// How the tool names tile kinds in its messages and help, from the one table of kinds.
#pragma once

#include <string>

#include "tiles/tile_kinds.h"

// "0..2": the type bytes that name a kind.
inline std::string known_types_text() { return "0.." + std::to_string(TILE_KIND_COUNT - 1); }

// "WALL", or "type 7" for a byte that names no kind.
inline std::string type_name(TileType type) {
    const char *member = tile_type_member(type);
    return member != nullptr ? member : "type " + std::to_string(static_cast<int>(type));
}
