#include "tile_edit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "coord_text.h"
#include "entries.h"
#include "world/chunk_file.h"
#include "world/disk/reader.h"
#include "world/disk/world_disk.h"
#include "world/disk/writer.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

std::string type_name(TileType type) {
    const char *member = tile_type_member(type);
    return member != nullptr ? member : "type " + std::to_string(static_cast<int>(type));
}

bool same_tile(const Tile &a, const Tile &b) {
    std::uint8_t ea[TILE_RECORD_BYTES];
    std::uint8_t eb[TILE_RECORD_BYTES];
    encode_tile(a, ea);
    encode_tile(b, eb);
    return std::memcmp(ea, eb, TILE_RECORD_BYTES) == 0;
}

// Takes the world's lock; prints why not and returns false when it cannot be had.
bool lock(const std::string &world_dir, WorldDisk &disk) {
    switch (lock_world(world_dir, disk)) {
    case LockStatus::LOCKED: return true;
    case LockStatus::BUSY:
        std::fprintf(stderr, "World %s is in use by another game\n", world_dir.c_str());
        return false;
    case LockStatus::FAILED:
        // Without the lock a running game could overwrite the change, or lose its own.
        std::fprintf(stderr, "Cannot lock world %s: %s; changing nothing\n", world_dir.c_str(),
                     std::strerror(errno));
        return false;
    }
    return false;
}

}  // namespace

TilePlace place_of_tile(std::int64_t x, std::int64_t y) {
    // Floor division: tile -1 is local 31 of chunk -1. The remainder is -31..31, so no
    // step below can overflow.
    const auto local = [](std::int64_t t) { return (t % CHUNK_SIZE + CHUNK_SIZE) % CHUNK_SIZE; };
    const std::int64_t lx = local(x);
    const std::int64_t ly = local(y);
    return {(x - lx) / CHUNK_SIZE, (y - ly) / CHUNK_SIZE, static_cast<int>(lx),
            static_cast<int>(ly)};
}

Tile edited_tile(TileEdit edit, const TilePlace &place) {
    if (edit == TileEdit::PLANT) return tree_tile;
    return generate_chunk(place.chunk_x, place.chunk_y).tiles[place.local_x][place.local_y];
}

int run_tile_edit(TileEdit edit, std::int64_t x, std::int64_t y, const std::string &world_dir) {
    const std::string missing = missing_world(world_dir);
    if (!missing.empty()) {
        std::fprintf(stderr, "quon-world: %s\n", missing.c_str());
        return 2;
    }
    WorldDisk disk;
    if (!lock(world_dir, disk)) return 1;

    const TilePlace at = place_of_tile(x, y);
    const std::string path = chunk_path(world_dir, at.chunk_x, at.chunk_y);
    ChunkBytes bytes;
    const ChunkFileRead file = read_chunk_file(path, bytes);
    Chunk chunk;
    switch (file.state) {
    case ChunkFileState::WHOLE:
        chunk = decode_chunk(bytes);
        if (chunk.x != at.chunk_x || chunk.y != at.chunk_y) {
            // As the game loads it: the file's name says which chunk it is.
            std::fprintf(stderr, "Chunk file %s holds chunk %s; using it as chunk %s\n",
                         path.c_str(), coord_text(chunk.x, chunk.y).c_str(),
                         coord_text(at.chunk_x, at.chunk_y).c_str());
            chunk.x = at.chunk_x;
            chunk.y = at.chunk_y;
        }
        break;
    case ChunkFileState::MISSING: chunk = generate_chunk(at.chunk_x, at.chunk_y); break;
    case ChunkFileState::DAMAGED:
        // The game sets it aside when it next loads the chunk; replacing it here would lose
        // the tile records it still holds.
        std::fprintf(stderr,
                     "Chunk file %s is damaged (%s); left it as it is (the game moves it aside "
                     "when it loads the chunk)\n",
                     path.c_str(), file.why.c_str());
        return 1;
    case ChunkFileState::UNREADABLE:
        std::fprintf(stderr, "Cannot read chunk file %s: %s; left it as it is\n", path.c_str(),
                     file.why.c_str());
        return 1;
    }

    const std::string where = coord_text(x, y) + " in chunk " + coord_text(at.chunk_x, at.chunk_y);
    Tile &tile = chunk.tiles[at.local_x][at.local_y];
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

    encode_chunk(chunk, bytes);
    const int err = write_chunk_image(disk, chunks_dir(world_dir), at.chunk_x, at.chunk_y, bytes);
    if (err != 0) {
        std::fprintf(stderr, "Cannot save chunk file %s: %s\n", path.c_str(), std::strerror(err));
        return 1;
    }
    std::printf("%s tile %s: %s -> %s, saved %s%s\n",
                edit == TileEdit::CLEAR ? "Cleared" : "Planted", where.c_str(), before.c_str(),
                type_name(wanted.type).c_str(), path.c_str(),
                file.state == ChunkFileState::MISSING ? " (a new file)" : "");
    return 0;
}
