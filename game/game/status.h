// The status read-outs: the player's tile, and changes that are not on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/player.h"
#include "tiles/tile.h"
#include "world/disk/disk.h"

// A member name, or "%!(BAD ENUM VALUE=N)" for a value that names no member (a type byte
// from a damaged chunk file).
std::string tile_type_name(TileType type);
std::string interact_mode_name(InteractMode mode);

// "POS: [x,y] : TYPE | MODE: MODE"
std::string status_text(std::int64_t x, std::int64_t y, TileType type, InteractMode mode);

// The line under the status line while changes are not on disk: "Not saved: 1 chunk
// (Permission denied)", "Not saved: 2 chunks (No space left on device)".
std::string unsaved_text(std::size_t chunks, const std::string &reason);

// Seconds saves may wait for the disk before the player is told.
inline constexpr double SAVE_WAIT_SHOWN_SECONDS = 1.0;

// "Saving: 3 chunks waiting for the disk"
std::string waiting_text(std::size_t chunks);

// "Loading: 3 chunks waiting for the disk": their reads, on a slow or dead disk, keep them
// from being drawn, and keep the player from stepping into them.
std::string loading_text(std::size_t chunks);

// The orange line for what the disk layer reports: failures first, then reads and then saves
// that have waited too long; "" when there is nothing to say.
std::string disk_status_text(const DiskSummary &summary);
