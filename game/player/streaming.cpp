#include "player/streaming.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "player/movement.h"
#include "world/coords.h"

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
    // Plain values: the lookups below may insert chunks and move the centre chunk. The player
    // steps only into a chunk that is in, so the centre is; were it on its way, its coordinate
    // is the one asked for.
    const ChunkCoord at = world_pos_to_chunk_pos(tile);
    const Chunk *centre = request_chunk(world, at.x, at.y);
    const std::int64_t cx = centre != nullptr ? centre->x : at.x;
    const std::int64_t cy = centre != nullptr ? centre->y : at.y;

    // In order; a chunk whose read has not answered arrives later, in the block or, should the
    // player have walked on by then, saved and dropped at once.
    ChunkCoord block[9] = {{cx, cy}};
    for (int i = 0; i < 8; ++i) block[i + 1] = {cx + NEIGHBOURS[i].dx, cy + NEIGHBOURS[i].dy};
    for (const ChunkCoord &c : block) request_chunk(world, c.x, c.y);
    world.block_centre = ChunkCoord{cx, cy};

    // Collect first, unload afterwards: never remove while walking the map.
    std::vector<ChunkCoord> outside;
    for (const auto &[coord, chunk] : world.chunks) {
        if (std::find(std::begin(block), std::end(block), coord) == std::end(block))
            outside.push_back(coord);
    }
    for (const ChunkCoord &coord : outside) unload_chunk(coord, world);
}

void read_ahead(const Player &player, World &world, ReadAheadArea area) {
    const Vec2i tile = vec2_to_vec2i(get_player_grid_position(player));
    disk_read_ahead(*world.disk, tile.x, tile.y, area);
}

}  // namespace

void player_update_chunks(Player &player, World &world) {
    // The pass's saves go to the writer together, sharing one fsync of the chunks directory.
    disk_begin_batch(*world.disk);
    update_block(player, world);
    disk_end_batch(*world.disk);
    // The next border crossing, whichever way, takes its chunks from the ring.
    read_ahead(player, world, ReadAheadArea::RING);
}

void player_read_ahead_at_start(const Player &player, World &world) {
    read_ahead(player, world, ReadAheadArea::BLOCK_AND_RING);
}
