#include "world/world.h"

#include <cstdio>
#include <cstdlib>

#include "world/chunk_io.h"
#include "world/coords.h"
#include "world/paths.h"

World world;

World create_world(const std::string &name) {
    World created;
    created.data_path = open_world_dirs(name, created.disk);
    return created;
}

Chunk &get_chunk(World &world, std::int64_t x, std::int64_t y) {
    const ChunkCoord key{x, y};
    auto found = world.chunks.find(key);
    if (found != world.chunks.end()) return found->second;
    Chunk loaded = load_chunk(x, y, world);
    return world.chunks.emplace(key, loaded).first->second;
}

Chunk &get_chunk_from_world_pos(World &world, Vector2 tile) {
    const ChunkCoord c = world_pos_to_chunk_pos(tile);
    return get_chunk(world, c.x, c.y);
}

Tile &get_world_tile(World &world, std::int64_t x, std::int64_t y) {
    const ChunkCoord c = world_pos_to_chunk_pos(vec2i_to_vec2(x, y));
    const Vec2i local = get_local_chunk_pos(x, y);
    return get_chunk_tile(get_chunk(world, c.x, c.y), local.x, local.y);
}

Tile &get_chunk_tile(Chunk &chunk, std::int64_t x, std::int64_t y) { return chunk.tiles[x][y]; }

void set_chunk_tile(Chunk &chunk, const Tile &tile, std::int64_t x, std::int64_t y) {
    chunk.tiles[x][y] = tile;
}

void set_tile(World &world, const Tile &tile, std::int64_t x, std::int64_t y) {
    Chunk &chunk = get_chunk_from_world_pos(world, vec2i_to_vec2(x, y));
    const Vec2i local = get_local_chunk_pos(x, y);
    set_chunk_tile(chunk, tile, local.x, local.y);
    save_chunk(chunk, world);
    retry_unsaved(world);
}

void unload_chunk(ChunkCoord coord, World &world) {
    auto found = world.chunks.find(coord);
    if (found == world.chunks.end()) return;
    if (!save_for_unload(found->second, world)) return;  // kept while its changes are unsaved
    world.chunks.erase(found);
}

void save_world(World &world) {
    if (!is_directory(world.data_path)) {
        std::fputs("World has invalid data_path\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    for (auto &[coord, chunk] : world.chunks) save_chunk(chunk, world);
}
