#include "game/game.h"

#include <cstdio>
#include <cstdlib>

#include "game/endings.h"
#include "game/status.h"
#include "player/movement.h"
#include "player/player_draw.h"
#include "player/player_update.h"
#include "player/streaming.h"
#include "raylib.h"
#include "tiles/tileset.h"
#include "world/coords.h"
#include "world/paths.h"
#include "world/world.h"
#include "world/world_draw.h"

void startup(const Places &places) {
    if (!places.error.empty()) {
        std::fprintf(stderr, "%s\n", places.error.c_str());
        std::exit(1);
    }
    ensure_data_dirs(places.data_base);
    SetConfigFlags(FLAG_VSYNC_HINT);
    InitWindow(SCREEN_WIDTH, SCREEN_HEIGHT, WINDOW_TITLE);
    SetTargetFPS(TARGET_FPS);

    const float offset_x = static_cast<float>(GetScreenWidth()) / 2.0f;
    const float offset_y = static_cast<float>(GetScreenHeight()) / 2.0f;
    player = Player{
        .pos = {160, 160},
        .move_timer = 0,
        .mode = INTERACT,
        .camera = {.offset = {offset_x, offset_y}, .target = {0, 0}, .rotation = 0, .zoom = 3},
    };

    load_tilemap(places.tileset.c_str());
    world = create_world(DEFAULT_WORLD_NAME, places.data_base);
    // Without the lock another game could overwrite what this one saves. A world directory
    // that is not there at all is for save_world below to report.
    if (world.lock.status != LockStatus::LOCKED && disk_is_directory(world.data_path)) {
        std::fprintf(stderr, "%s\n", lock_failure_text(world.lock, world.data_path).c_str());
        std::exit(1);
    }
    // The player's chunks are read while start-up plants its tree.
    player_read_ahead_at_start(player, world);
    set_tile(world, tree_tile, 400, 400);
    save_world(world);
}

void update() {
    player_update(player, world);
    disk_poll(*world.disk, GetFrameTime());
}

void draw() {
    draw_world(world);
    draw_player(player);
}

void draw_frame() {
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(player.camera);
    draw();
    EndMode2D();
    DrawFPS(5, 5);

    const Vec2i tile = vec2_to_vec2i(get_player_grid_position(player));
    const TileType type = get_world_tile(world, tile.x, tile.y).type;
    DrawText(status_text(tile.x, tile.y, type, player.mode).c_str(), 5, 25, 20, RED);

    // Only while something is not on disk, so a frame with every save done is unchanged.
    const std::string disk_line = disk_status_text(disk_summary(*world.disk));
    if (!disk_line.empty()) DrawText(disk_line.c_str(), 5, 50, 20, ORANGE);
    EndDrawing();
}

void game_loop() {
    while (!WindowShouldClose() && !quit_requested()) {
        update();
        draw_frame();
    }
}
