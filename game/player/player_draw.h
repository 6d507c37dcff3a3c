// The player's sprite.
#pragma once

#include "player/player.h"

// Draws the player's tileset cell in DARKBLUE on its tile, in the current drawing coordinates.
void draw_player(const Player &player);
