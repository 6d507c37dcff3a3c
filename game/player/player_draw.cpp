/*
 * Draws the player from the tileset cell at pixel (432, 0).
 */
#include "player/player_draw.h"

#include "tiles/tileset.h"

namespace {

constexpr Vector2 PLAYER_SPRITE = {27, 0};

}  // namespace

void draw_player(const Player &player) { draw_tile(DARKBLUE, PLAYER_SPRITE, player.pos); }
