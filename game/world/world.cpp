#include "world/world.h"

#include <cstdio>
#include <cstdlib>

#include "log/messages.h"
#include "world/chunk_file.h"
#include "world/chunk_io.h"
#include "world/coords.h"
#include "world/disk/disk_dirs.h"
#include "world/paths.h"

World world;

void ensure_data_dirs(const std::string &base) {
    if (!base.empty()) disk_make_directories(base);
    const std::string data = under_base(base, DATA_DIR);
    const std::string worlds = under_base(base, WORLDS_DIR);
    if (!disk_is_directory(data)) disk_make_directory(data);
    if (!disk_is_directory(worlds)) disk_make_directory(worlds);
}

World create_world(const std::string &name, const std::string &base) {
    World created;
    created.data_path = world_dir_under(base, name);
    created.disk = disk_open(created.data_path, generate_chunk);
    if (!disk_is_directory(created.data_path)) {
        std::printf("Data dir: %s does not exist\n", created.data_path.c_str());
        std::fflush(stdout);
        disk_make_directory(created.data_path);
    }
    const std::string chunks = chunks_dir(created.data_path);
    if (!disk_is_directory(chunks)) disk_make_directory(chunks);
    // On the chunks directory, before any file is written: another game's world is left
    // untouched.
    created.lock = disk_lock(*created.disk);
    if (created.lock.status == LockStatus::LOCKED) disk_remove_stray_temp_files(*created.disk);
    return created;
}

Chunk &get_chunk(World &world, std::int64_t x, std::int64_t y) {
    const ChunkCoord key{x, y};
    auto found = world.chunks.find(key);
    if (found != world.chunks.end()) return found->second;
    Chunk loaded = load_chunk(x, y, world);
    Chunk &stored = world.chunks.emplace(key, loaded).first->second;
    disk_commit(*world.disk);  // a generated chunk's first save, or a damaged file set aside
    return stored;
}

Chunk &get_chunk_from_world_pos(World &world, Vector2 tile) {
    const ChunkCoord c = world_pos_to_chunk_pos(tile);
    return get_chunk(world, c.x, c.y);
}

Tile &get_world_tile(World &world, std::int64_t x, std::int64_t y) {
    const TilePlace at = place_of_tile(x, y);
    return get_chunk_tile(get_chunk(world, at.chunk.x, at.chunk.y), at.local.x, at.local.y);
}

Tile &get_chunk_tile(Chunk &chunk, std::int64_t x, std::int64_t y) { return chunk.tiles[x][y]; }

void set_chunk_tile(Chunk &chunk, const Tile &tile, std::int64_t x, std::int64_t y) {
    chunk.tiles[x][y] = tile;
}

void set_tile(World &world, const Tile &tile, std::int64_t x, std::int64_t y) {
    const TilePlace at = place_of_tile(x, y);
    Chunk &chunk = get_chunk(world, at.chunk.x, at.chunk.y);
    set_chunk_tile(chunk, tile, at.local.x, at.local.y);
    save_chunk(chunk, world);
    disk_commit(*world.disk);
}

void unload_chunk(ChunkCoord coord, World &world) {
    auto found = world.chunks.find(coord);
    if (found == world.chunks.end()) return;
    const Chunk &chunk = found->second;
    ChunkBytes image;
    encode_chunk(chunk, image);
    disk_drop(*world.disk, chunk.x, chunk.y, image);
    world.chunks.erase(found);
    disk_commit(*world.disk);
}

void save_world(World &world) {
    if (!disk_is_directory(world.data_path)) {
        disk_wait(*world.disk);  // what the writer has to say about earlier saves comes first
        post_message("World has invalid data_path\n");
        std::exit(EXIT_FAILURE);
    }
    for (auto &[coord, chunk] : world.chunks) save_chunk(chunk, world);
    disk_commit(*world.disk);
}

namespace {

// The quit report: "Unsaved changes lost at quit: PATH (REASON), ..."; true when nothing is.
bool report_lost(const std::vector<LostChunk> &lost) {
    if (lost.empty()) return true;
    std::string line = "Unsaved changes lost at quit: ";
    for (std::size_t i = 0; i < lost.size(); ++i)
        line += (i > 0 ? ", " : "") + lost[i].path + " (" + lost[i].reason + ")";
    post_message("%s\n", line.c_str());
    return false;
}

}  // namespace

bool finish_world(World &world) { return report_lost(disk_finish(*world.disk)); }

void begin_finish_world(World &world) {
    if (!world.finish.begun) world.finish = disk_begin_finish(*world.disk);
}

bool finish_world_poll(World &world) {
    disk_finish_poll(*world.disk, world.finish);
    return world.finish.done;
}

bool end_finish_world(World &world) { return report_lost(disk_end_finish(*world.disk)); }

bool abandon_world(World &world) { return report_lost(disk_abandon(*world.disk)); }

std::size_t world_saves_waiting(const World &world) { return disk_not_durable(*world.disk); }
