#include "tile_edit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "coord_text.h"
#include "entries.h"
#include "kind_text.h"
#include "log/error_text.h"
#include "stop_signals.h"
#include "world/chunk_file.h"
#include "world/coords.h"
#include "world/disk/disk.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

bool same_tile(const Tile &a, const Tile &b) {
    std::uint8_t ea[TILE_RECORD_BYTES];
    std::uint8_t eb[TILE_RECORD_BYTES];
    encode_tile(a, ea);
    encode_tile(b, eb);
    return std::memcmp(ea, eb, TILE_RECORD_BYTES) == 0;
}

// Takes the world's lock; prints why not and returns false when it cannot be had.
bool lock(WorldDisk &disk, const std::string &world_dir) {
    const LockResult lock = disk_lock(disk);
    if (lock.status == LockStatus::LOCKED) return true;
    // Without the lock a running game could overwrite the change, or lose its own.
    std::fprintf(stderr, "%s%s\n", lock_failure_text(lock, world_dir).c_str(),
                 lock.status == LockStatus::BUSY ? "" : "; changing nothing");
    return false;
}

// Where one edit lands, and how its messages name it.
struct EditSite {
    TilePlace at;
    std::string path;   // the chunk's file
    std::string where;  // "(11, 10) in chunk (0, 0)"
};

EditSite site_of(std::int64_t x, std::int64_t y, const std::string &world_dir) {
    const TilePlace at = place_of_tile(x, y);
    return {at, chunk_path(world_dir, at.chunk.x, at.chunk.y),
            coord_text(x, y) + " in chunk " + coord_text(at.chunk.x, at.chunk.y)};
}

// As the game loads it: a whole file is the chunk its name says, a missing one is generated.
// Any other file is left as it is, saying why; returns false then.
bool loadable(const ChunkOnDisk &on, const std::string &path) {
    switch (chunk_load_action(on, path)) {
    case ChunkLoadAction::USE_FILE:
    case ChunkLoadAction::USE_GENERATED: return true;
    case ChunkLoadAction::SET_ASIDE:
        // The game sets it aside when it next loads the chunk; replacing it here would lose
        // the tile records it still holds.
        std::fprintf(stderr,
                     "Chunk file %s is damaged (%s); left it as it is (the game moves it aside "
                     "when it loads the chunk)\n",
                     path.c_str(), on.file.why.c_str());
        return false;
    case ChunkLoadAction::PLAY_UNSAVED:
        std::fprintf(stderr, "Cannot read chunk file %s: %s; left it as it is\n", path.c_str(),
                     on.file.why.c_str());
        return false;
    }
    return false;
}

// Nothing to keep: the file, or the generator for a chunk with none, has the tile already.
int say_unchanged(TileEdit edit, const EditSite &site, const Tile &tile) {
    if (edit == TileEdit::CLEAR)
        std::printf("Tile %s is already as generated (%s); nothing written\n", site.where.c_str(),
                    type_name(tile.type).c_str());
    else
        std::printf("Tile %s already holds a tree; nothing written\n", site.where.c_str());
    return 0;
}

// Saves the chunk as the game does and says how that went; returns the save's error number.
// A stop signal that comes now waits for the save to end: it is never cut short, so it leaves
// no temporary file and no half-written chunk file.
int save_edit(WorldDisk &disk, TileEdit edit, const EditSite &site, const Chunk &chunk,
              const std::string &before, bool new_file) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    const Tile &now = chunk.tiles[site.at.local.x][site.at.local.y];
    const int err = disk_save_now(disk, site.at.chunk.x, site.at.chunk.y, bytes);
    if (err != 0)
        std::fprintf(stderr, "Cannot save chunk file %s: %s\n", site.path.c_str(),
                     error_text(err).c_str());
    else
        std::printf("%s tile %s: %s -> %s, saved %s%s\n",
                    edit == TileEdit::CLEAR ? "Cleared" : "Planted", site.where.c_str(),
                    before.c_str(), type_name(now.type).c_str(), site.path.c_str(),
                    new_file ? " (a new file)" : "");
    return err;
}

}  // namespace

Tile edited_tile(TileEdit edit, const TilePlace &place) {
    if (edit == TileEdit::PLANT) return tree_tile;
    return generate_chunk(place.chunk.x, place.chunk.y).tiles[place.local.x][place.local.y];
}

int run_tile_edit(TileEdit edit, std::int64_t x, std::int64_t y, const std::string &world_dir) {
    const std::string missing = missing_world(world_dir);
    if (!missing.empty()) {
        std::fprintf(stderr, "quon-world: %s\n", missing.c_str());
        return 2;
    }
    const DiskHandle disk = disk_open(world_dir, generate_chunk);
    if (!lock(*disk, world_dir)) return 1;
    const EditSite site = site_of(x, y, world_dir);
    const ChunkOnDisk on = read_chunk_at(*disk, site.path, site.at.chunk.x, site.at.chunk.y);
    if (!loadable(on, site.path)) return 1;

    // The last point at which stopping leaves everything as it was.
    if (const int sig = take_stop_signal()) return report_stop(sig, "nothing written");

    Chunk chunk = on.chunk;
    Tile &tile = chunk.tiles[site.at.local.x][site.at.local.y];
    const Tile wanted = edited_tile(edit, site.at);
    if (same_tile(tile, wanted)) return say_unchanged(edit, site, tile);
    const std::string before = type_name(tile.type);
    tile = wanted;
    const int err =
        save_edit(*disk, edit, site, chunk, before, on.file.state == ChunkFileState::MISSING);
    if (const int sig = take_stop_signal())
        return report_stop(sig, "the save under way ended first");
    return err != 0 ? 1 : 0;
}
