// Worlds and players set up for a benchmark, in the current working directory.
#pragma once

#include <cstdint>

#include "player/player.h"
#include "world/world.h"

// The directories of the game's own world "test_world", and nothing else.
void make_bench_dirs();

// The game's own world "test_world". Its directories are made beforehand, so nothing is printed.
// Its lock is let go at once: a benchmark opens the same world many times in one process.
World make_bench_world();

// A player standing on tile (x, y).
Player player_at_tile(std::int64_t x, std::int64_t y);

// Puts the player on tile (x, y) and runs the streaming pass, as a step there would.
void step_to_tile(Player &player, World &world, std::int64_t x, std::int64_t y);

// The game's frame without its text lines, drawn by the game's own draw() from its globals
// `world` and `player` in the player's camera: what the drawing benchmarks time.
void draw_world_frame();
