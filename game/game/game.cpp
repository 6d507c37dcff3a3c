#include "game/game.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/endings.h"
#include "game/quitting.h"
#include "game/status.h"
#include "log/messages.h"
#include "player/movement.h"
#include "player/player_draw.h"
#include "player/player_update.h"
#include "player/streaming.h"
#include "raylib.h"
#include "tiles/tileset.h"
#include "world/coords.h"
#include "world/disk/disk_dirs.h"
#include "world/paths.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

bool start_checked = false;  // the start's answer has been looked at

// Without the lock another game could overwrite what this one saves. A world directory that is
// not there at all is for save_world to report.
void check_world_start() {
    if (start_checked || !world_start_answered(world)) return;
    start_checked = true;
    if (world.lock.status != LockStatus::LOCKED && world.started->world_is_directory) {
        post_message("%s\n", lock_failure_text(world.lock, world.data_path).c_str());
        std::exit(1);
    }
}

}  // namespace

void startup(const Places &places) {
    // Made here, before the window, but made durable by the world's writer: no wait for an
    // fsync holds the window black.
    std::vector<std::string> made_dirs;
    // Before the window: an installed game with nowhere for its world says why and stops.
    const std::string error =
        places.error.empty() ? make_installed_world_base(places, &made_dirs) : places.error;
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    ensure_data_dirs(places.data_base, &made_dirs);
    SetConfigFlags(FLAG_VSYNC_HINT);
    InitWindow(SCREEN_WIDTH, SCREEN_HEIGHT, WINDOW_TITLE);
    SetTargetFPS(TARGET_FPS);
    // Escape is read as a key: a second press while quitting must be seen (game_loop).
    SetExitKey(KEY_NULL);

    const float offset_x = static_cast<float>(GetScreenWidth()) / 2.0f;
    const float offset_y = static_cast<float>(GetScreenHeight()) / 2.0f;
    player = Player{
        .pos = {160, 160},
        .move_timer = 0,
        .mode = INTERACT,
        .camera = {.offset = {offset_x, offset_y}, .target = {0, 0}, .rotation = 0, .zoom = 3},
    };

    load_tilemap(places.tileset.c_str());
    // From here on the frame thread waits for no disk: the world starts on the writer's
    // thread, and what has not answered within a frame's budget is seen to by the frames.
    world = create_world(DEFAULT_WORLD_NAME, places.data_base, made_dirs);
    start_checked = false;
    check_world_start();
    // The player's chunks are read while start-up plants its tree.
    player_read_ahead_at_start(player, world);
    set_tile(world, tree_tile, 400, 400);
    save_world(world);
}

void update() {
    check_world_start();
    world_advance(world);
    player_update(player, world);
    disk_poll(*world.disk, GetFrameTime());
}

void draw() {
    draw_world(world);
    draw_player(player);
}

void draw_frame(bool quitting_line) {
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(player.camera);
    draw();
    EndMode2D();
    DrawFPS(5, 5);

    // While the player's chunk is on its way there is no tile to tell of (only at start, on a
    // slow disk): the line waits for it, as the world's picture does.
    const Vec2i tile = vec2_to_vec2i(get_player_grid_position(player));
    if (const Tile *under = request_world_tile(world, tile.x, tile.y))
        DrawText(status_text(tile.x, tile.y, under->type, player.mode).c_str(), 5, 25, 20, RED);

    if (quitting_line) {
        DrawText(quitting_text(world_saves_waiting(world)).c_str(), 5, 50, 20, YELLOW);
    } else {
        // Only while something is not on disk, so a frame with every save done is unchanged.
        const std::string disk_line = disk_status_text(disk_summary(*world.disk));
        if (!disk_line.empty()) DrawText(disk_line.c_str(), 5, 50, 20, ORANGE);
    }
    EndDrawing();
}

WorldEnding game_world_ending() {
    return {
        .begin = [] { begin_finish_world(world); },
        .finished = [] { return finish_world_poll(world); },
        .end = [] { return end_finish_world(world); },
        .abandon = [] { return abandon_world(world); },
    };
}

int game_loop() {
    Quitting quitting;
    bool closing = false;  // the window asked to close at the last frame's head
    for (;;) {
        // A request is an edge: the close button once, each press of Escape, each signal.
        const bool close = WindowShouldClose();
        // Each source is asked every frame, so none is left pending for a later one.
        const bool escape = IsKeyPressed(KEY_ESCAPE);
        const bool signalled = take_quit_signals() > 0;
        const bool request = (close && !closing) || escape || signalled;
        closing = close;
        const float frame_time = quitting.asked ? GetFrameTime() : 0.0f;
        switch (quit_step(quitting, request, frame_time)) {
        case QuitStep::PLAY:
            update();
            draw_frame();
            continue;
        case QuitStep::BEGIN: begin_quit(); break;
        case QuitStep::WAIT: break;
        case QuitStep::FORCE: return abandon_quit() ? 0 : 1;
        }
        if (quit_finished()) return end_quit() ? 0 : 1;
        const bool line = quitting_line_due(quitting);
        draw_frame(line);
        if (line) quitting_line_presented(quitting);
    }
}
