/*
 * Turns held keys into whole-tile steps. handle_player_input counts the cooldown down, asks
 * step_target about the tile a held key leads to and, if it is open, moves the player, restarts
 * the cooldown and runs the streaming pass. Both tile tests split a tile position into a chunk and
 * a place within it.
 */
#include "player/movement.h"

#include "player/streaming.h"
#include "tiles/tile_kinds.h"
#include "world/coords.h"

namespace {

struct MoveKey {
    int key;
    float dx;  // in tiles
    float dy;
};

constexpr MoveKey MOVE_KEYS[] = {
    {KEY_D, 1, 0},
    {KEY_A, -1, 0},
    {KEY_W, 0, -1},
    {KEY_S, 0, 1},
};

}  // namespace

Vector2 get_player_grid_position(const Player &player) {
    const float size = static_cast<float>(TILE_SIZE);
    return Vector2{player.pos.x / size, player.pos.y / size};
}

bool will_collide(World &world, Vector2 tile) {
    const Vec2i t = vec2_to_vec2i(tile);
    const ChunkCoord c = world_pos_to_chunk_pos(tile);
    const Vec2i local = get_local_chunk_pos(t.x, t.y);
    Chunk &chunk = get_chunk(world, c.x, c.y);
    return tile_blocks(get_chunk_tile(chunk, local.x, local.y).type);
}

StepTarget step_target(World &world, Vector2 tile) {
    const Vec2i t = vec2_to_vec2i(tile);
    const ChunkCoord c = world_pos_to_chunk_pos(tile);
    const Vec2i local = get_local_chunk_pos(t.x, t.y);
    Chunk *chunk = request_chunk(world, c.x, c.y);
    if (chunk == nullptr) return StepTarget::ON_ITS_WAY;
    return tile_blocks(get_chunk_tile(*chunk, local.x, local.y).type) ? StepTarget::WALL
                                                                      : StepTarget::OPEN;
}

void handle_player_input(Player &player, World &world) {
    Vector2 cell = get_player_grid_position(player);
    const float frame_time = GetFrameTime();
    if (player.move_timer > 0) player.move_timer -= frame_time;
    // Tested once, ahead of the loop, so a cooldown started by one key does not hold back the
    // other keys of the same frame.
    if (player.move_timer > 0) return;

    const float size = static_cast<float>(TILE_SIZE);
    for (const MoveKey &move : MOVE_KEYS) {
        if (!IsKeyDown(move.key)) continue;
        const Vector2 candidate = {cell.x + move.dx, cell.y + move.dy};
        const StepTarget target = step_target(world, candidate);
        // Its chunk on its way: the step waits, and so do the keys after it, for the first
        // frame the chunk is in.
        if (target == StepTarget::ON_ITS_WAY) return;
        if (target == StepTarget::WALL) continue;  // the test cell stays put
        player.pos.x += move.dx * size;
        player.pos.y += move.dy * size;
        // The next held key is tested from the cell just reached: D and W from (3, 5) test (4, 5),
        // then (4, 4), so a diagonal is two checked steps and cannot cut through a wall.
        cell = candidate;
        player.move_timer = MOVE_COOLDOWN;
        player_update_chunks(player, world);
    }
}
