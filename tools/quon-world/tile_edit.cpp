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

    const TilePlace at = place_of_tile(x, y);
    const std::string path = chunk_path(world_dir, at.chunk.x, at.chunk.y);
    const ChunkOnDisk on = read_chunk_at(*disk, path, at.chunk.x, at.chunk.y);
    Chunk chunk = on.chunk;
    // As the game loads it: a whole file is the chunk its name says.
    switch (chunk_load_action(on, path)) {
    case ChunkLoadAction::USE_FILE:
    case ChunkLoadAction::USE_GENERATED: break;
    case ChunkLoadAction::SET_ASIDE:
        // The game sets it aside when it next loads the chunk; replacing it here would lose
        // the tile records it still holds.
        std::fprintf(stderr,
                     "Chunk file %s is damaged (%s); left it as it is (the game moves it aside "
                     "when it loads the chunk)\n",
                     path.c_str(), on.file.why.c_str());
        return 1;
    case ChunkLoadAction::PLAY_UNSAVED:
        std::fprintf(stderr, "Cannot read chunk file %s: %s; left it as it is\n", path.c_str(),
                     on.file.why.c_str());
        return 1;
    }

    // The last point at which stopping leaves everything as it was.
    if (const int sig = take_stop_signal()) return report_stop(sig, "nothing written");

    const std::string where = coord_text(x, y) + " in chunk " + coord_text(at.chunk.x, at.chunk.y);
    Tile &tile = chunk.tiles[at.local.x][at.local.y];
    const Tile wanted = edited_tile(edit, at);
    if (same_tile(tile, wanted)) {
        // Nothing to keep: the file, or the generator for a chunk with none, has it already.
        if (edit == TileEdit::CLEAR)
            std::printf("Tile %s is already as generated (%s); nothing written\n", where.c_str(),
                        type_name(tile.type).c_str());
        else
            std::printf("Tile %s already holds a tree; nothing written\n", where.c_str());
        return 0;
    }
    const std::string before = type_name(tile.type);
    tile = wanted;

    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    // A stop signal that comes now waits for the save to end: it is never cut short, so it
    // leaves no temporary file and no half-written chunk file.
    const int err = disk_save_now(*disk, at.chunk.x, at.chunk.y, bytes);
    if (err != 0)
        std::fprintf(stderr, "Cannot save chunk file %s: %s\n", path.c_str(),
                     error_text(err).c_str());
    else
        std::printf("%s tile %s: %s -> %s, saved %s%s\n",
                    edit == TileEdit::CLEAR ? "Cleared" : "Planted", where.c_str(), before.c_str(),
                    type_name(wanted.type).c_str(), path.c_str(),
                    on.file.state == ChunkFileState::MISSING ? " (a new file)" : "");
    if (const int sig = take_stop_signal())
        return report_stop(sig, "the save under way ended first");
    return err != 0 ? 1 : 0;
}
