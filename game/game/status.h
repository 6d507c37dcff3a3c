// The status read-outs: the player's tile, and changes that are not on disk.
#pragma once

#include <cstddef>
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

// The line under the status line while changes are not on disk: "Not saved: 1 chunk
// (Permission denied)", "Not saved: 2 chunks (No space left on device)".
std::string unsaved_text(std::size_t chunks, const std::string &reason);
