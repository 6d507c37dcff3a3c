#include "world/chunk_io.h"

#include <cstdio>
#include <utility>

#include "log/messages.h"
#include "world/chunk_file.h"
#include "world/paths.h"

namespace {

ChunkBytes image_of(const Chunk &chunk) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    return bytes;
}

}  // namespace

void save_chunk(const Chunk &chunk, World &world) {
    disk_save(*world.disk, chunk.x, chunk.y, image_of(chunk));
}

Chunk load_chunk(std::int64_t x, std::int64_t y, World &world) {
    // Taken in any case, so a read ahead of a chunk loaded now is never kept.
    ChunkOnDisk ahead;
    const bool read_ahead = disk_take_read_ahead(*world.disk, {x, y}, ahead);
    ChunkBytes held;
    if (disk_held_image(*world.disk, {x, y}, held)) {
        Chunk chunk = decode_chunk(held);
        chunk.x = x;
        chunk.y = y;
        return chunk;
    }

    // What the file held, read ahead or read now: acted on here alike.
    const std::string path = chunk_path(world.data_path, x, y);
    const ChunkOnDisk on = read_ahead ? std::move(ahead) : read_chunk_at(*world.disk, path, x, y);
    switch (on.file.state) {
    case ChunkFileState::WHOLE:
        if (on.held.x != x || on.held.y != y)
            post_message(
                "Chunk file %s holds chunk (%lld, %lld); using it as chunk (%lld, "
                "%lld)\n",
                path.c_str(), static_cast<long long>(on.held.x), static_cast<long long>(on.held.y),
                static_cast<long long>(x), static_cast<long long>(y));
        break;
    case ChunkFileState::MISSING: save_chunk(on.chunk, world); break;
    case ChunkFileState::UNREADABLE:
        post_message("Cannot read chunk file %s: %s; playing the chunk without saving it\n",
                     path.c_str(), on.file.why.c_str());
        disk_play_unsaved(*world.disk, x, y, image_of(on.chunk), on.file.why);
        break;
    case ChunkFileState::DAMAGED:
        // The thing itself goes beside it, and the chunk path gets a whole file.
        disk_set_aside(*world.disk, x, y, image_of(on.chunk), on.file.why);
        break;
    }
    return on.chunk;
}
