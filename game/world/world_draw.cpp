/*
 * Goes through the chunks already in memory and hands their visible tiles to draw_tile at world
 * pixel positions. No chunk is looked up here, so the map cannot grow while the loop walks it.
 */
#include "world/world_draw.h"

#include "tiles/tile_kinds.h"
#include "tiles/tileset.h"
#include "world/coords.h"

void draw_world(World &world) {
    for (const auto &[key, chunk] : world.chunks) {
        // No culling: the streaming block keeps at most nine chunks loaded.
        for (std::int64_t lx = 0; lx < CHUNK_SIZE; ++lx) {
            for (std::int64_t ly = 0; ly < CHUNK_SIZE; ++ly) {
                const Tile tile = chunk.tiles[lx][ly];
                if (!tile_kind(tile.type).drawn) continue;
                // Stays in whole numbers until the cast below; key.x -1 with lx 0 gives
                // -CHUNK_SIZE * TILE_SIZE, left of the origin.
                const std::int64_t px = (key.x * CHUNK_SIZE + lx) * TILE_SIZE;
                const std::int64_t py = (key.y * CHUNK_SIZE + ly) * TILE_SIZE;
                draw_tile(tile.tint, vec2i_to_vec2(tile.atlas_x, tile.atlas_y),
                          Vector2{static_cast<float>(px), static_cast<float>(py)});
            }
        }
    }
}
