/*
 * Builds a chunk from its coordinates alone, filling it first so the tree overwrites one tile.
 */
#include "world/generator.h"

Chunk generate_chunk(std::int64_t x, std::int64_t y) {
    Chunk chunk = {};
    chunk.x = x;
    chunk.y = y;
    for (auto &column : chunk.tiles)
        for (Tile &tile : column) tile = nothing_tile;
    chunk.tiles[GENERATED_TREE_LOCAL][GENERATED_TREE_LOCAL] = tree_tile;
    return chunk;
}
