// The one-line status read-out of the player's tile.
#pragma once

#include <cstdint>
#include <string>

#include "player/player.h"
#include "tiles/tile.h"

// A member name, or "%!(BAD ENUM VALUE=N)" for a value that names no member (a type byte
// from a damaged chunk file).
std::string tile_type_name(TileType type);
std::string interact_mode_name(InteractMode mode);

// "POS: [x,y] : TYPE | MODE: MODE"
std::string status_text(std::int64_t x, std::int64_t y, TileType type, InteractMode mode);
