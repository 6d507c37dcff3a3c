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
// May load or generate its chunk, waiting for its read.
bool will_collide(World &world, Vector2 tile);

enum class StepTarget { OPEN, WALL, ON_ITS_WAY };

// What a step onto this tile finds, without waiting for a read beyond the frame's budget: its
// chunk on its way, a tile that blocks, or one that does not.
StepTarget step_target(World &world, Vector2 tile);

// Examines D, A, W, S in that order and steps for each held key whose target tile is not a
// wall. A target whose chunk is on its way ends the frame's steps: the key stays held and the
// step is taken in the first frame the chunk is in. More than input, despite its name: it
// runs a streaming pass (chunks loaded, saved and dropped) after every step.
void handle_player_input(Player &player, World &world);
