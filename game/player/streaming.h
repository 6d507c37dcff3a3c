// Keeping the 3 by 3 block of chunks around the player in memory.
#pragma once

#include "player/player.h"
#include "world/world.h"

// Loads the player's chunk and its eight neighbours, then saves and drops every other
// loaded chunk. Runs after every step.
void player_update_chunks(Player &player, World &world);

// Before the first step: has the layer read ahead the player's chunk, the block around it and
// the ring around that, so the first frame and the first step find them in memory.
void player_read_ahead_at_start(const Player &player, World &world);
