// The player's side of a frame's update: movement, camera and planting.
#pragma once

#include "player/player.h"
#include "world/world.h"

void player_update(Player &player, World &world);

// Target on the centre of the player's tile; offset at the screen's centre after a resize.
void handle_player_camera(Player &player);
