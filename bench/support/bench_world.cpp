/*
 * Builds the world and player a benchmark starts from, then moves or draws them through the game's
 * own code. The paths are relative, so the working directory must be set before a world is made.
 */
#include "support/bench_world.h"

#include "game/game.h"
#include "player/streaming.h"
#include "raylib.h"
#include "tiles/tile.h"
#include "world/disk/disk.h"
#include "world/disk/disk_dirs.h"
#include "world/disk/disk_testing.h"
#include "world/paths.h"

void make_bench_dirs() {
    ensure_data_dirs();
    disk_make_directory("data/worlds/test_world");
    disk_make_directory("data/worlds/test_world/chunks");
}

World make_bench_world() {
    make_bench_dirs();
    World world = create_world("test_world");
    disk_unlock(*world.disk);
    return world;
}

Player player_at_tile(std::int64_t x, std::int64_t y) {
    Player p{};
    // A float holds whole numbers exactly only up to 16,777,216, so pixel positions beyond that
    // may round.
    p.pos = {static_cast<float>(x * TILE_SIZE), static_cast<float>(y * TILE_SIZE)};
    p.camera.zoom = 3;
    return p;
}

void step_to_tile(Player &player, World &world, std::int64_t x, std::int64_t y) {
    player.pos = {static_cast<float>(x * TILE_SIZE), static_cast<float>(y * TILE_SIZE)};
    // Comes after the move, so that the pass sees the new tile.
    player_update_chunks(player, world);
}

void draw_world_frame() {
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(player.camera);
    draw();
    EndMode2D();
    EndDrawing();
}
