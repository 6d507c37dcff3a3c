/*
 * Runs the player's share of a frame: movement first, so the camera and planting both use the
 * position it reached.
 */
#include "player/player_update.h"

#include "player/movement.h"
#include "tiles/tile.h"
#include "world/coords.h"

void player_update(Player &player, World &world) {
    handle_player_input(player, world);
    handle_player_camera(player);
    if (IsKeyPressed(KEY_SPACE)) {
        const Vec2i t = vec2_to_vec2i(get_player_grid_position(player));
        // The tree blocks, yet the player standing on it can leave, since a step tests only its
        // target tile.
        set_tile(world, tree_tile, t.x, t.y);
    }
}

void handle_player_camera(Player &player) {
    const float half_tile = static_cast<float>(TILE_SIZE) / 2.0f;
    player.camera.target = Vector2{player.pos.x + half_tile, player.pos.y + half_tile};
    if (IsWindowResized()) {
        const float w = static_cast<float>(GetScreenWidth()) / 2.0f;
        const float h = static_cast<float>(GetScreenHeight()) / 2.0f;
        player.camera.offset = Vector2{w, h};
    }
}
