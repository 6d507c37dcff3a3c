// Keyboard movement in whole tiles, with a step cooldown and wall collision.
#pragma once

#include "player/player.h"
#include "raylib.h"
#include "world/world.h"

// Seconds between two steps.
constexpr float MOVE_COOLDOWN = 0.2f;

// The player's tile position; whole numbers, since pos moves in steps of 16.
Vector2 get_player_grid_position(const Player &player);

// True when the tile at this tile position is of a kind that blocks (tile_kinds.h: WALL).
// May load or generate its chunk.
bool will_collide(World &world, Vector2 tile);

// Examines D, A, W, S in that order and steps for each held key whose target tile is not a
// wall. More than input, despite its name: it runs a streaming pass (chunks loaded, saved and
// dropped) after every step.
void handle_player_input(Player &player, World &world);
