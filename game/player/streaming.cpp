#include "player/streaming.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "player/movement.h"
#include "world/chunk_io.h"

namespace {

struct Offset {
    std::int64_t dx;
    std::int64_t dy;
};

// Right, left, below, above, then the diagonals; y grows downwards.
constexpr Offset NEIGHBOURS[8] = {
    {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1},
};

void update_block(Player &player, World &world) {
    const Vector2 tile = get_player_grid_position(player);
    // Plain values: the lookups below may insert chunks and move the centre chunk.
    const Chunk &centre = get_chunk_from_world_pos(world, tile);
    const std::int64_t cx = centre.x;
    const std::int64_t cy = centre.y;

    ChunkCoord block[9] = {{cx, cy}};
    for (int i = 0; i < 8; ++i) block[i + 1] = {cx + NEIGHBOURS[i].dx, cy + NEIGHBOURS[i].dy};
    for (const ChunkCoord &c : block) get_chunk(world, c.x, c.y);

    // Collect first, unload afterwards: never remove while walking the map.
    std::vector<ChunkCoord> outside;
    for (const auto &[coord, chunk] : world.chunks) {
        if (std::find(std::begin(block), std::end(block), coord) == std::end(block))
            outside.push_back(coord);
    }
    for (const ChunkCoord &coord : outside) unload_chunk(coord, world);

    // Chunks of the block whose last save failed are retried here too: otherwise what was
    // planted while saves failed stays in memory only for as long as the player stays near.
    retry_unsaved(world);
}

}  // namespace

void player_update_chunks(Player &player, World &world) {
    // One fsync of the chunks directory for all the pass's saves.
    begin_save_batch(world);
    update_block(player, world);
    end_save_batch(world);
}
