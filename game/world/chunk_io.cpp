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
    switch (chunk_load_action(on, path)) {
    case ChunkLoadAction::USE_FILE: break;
    case ChunkLoadAction::USE_GENERATED: save_chunk(on.chunk, world); break;
    case ChunkLoadAction::PLAY_UNSAVED:
        post_message("Cannot read chunk file %s: %s; playing the chunk without saving it\n",
                     path.c_str(), on.file.why.c_str());
        disk_play_unsaved(*world.disk, x, y, image_of(on.chunk), on.file.why);
        break;
    case ChunkLoadAction::SET_ASIDE:
        // The thing itself goes beside it, and the chunk path gets a whole file.
        disk_set_aside(*world.disk, x, y, image_of(on.chunk), on.file.why);
        break;
    }
    return on.chunk;
}
