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

// From the newest image the layer holds, if it holds one: no read at all.
bool from_held_image(std::int64_t x, std::int64_t y, World &world, Chunk &out) {
    ChunkBytes held;
    if (!disk_held_image(*world.disk, {x, y}, held)) return false;
    disk_forget_read(*world.disk, {x, y});  // whatever was read of it is older
    out = decode_chunk(held);
    out.x = x;
    out.y = y;
    return true;
}

// What the file held, read ahead or read for this load: acted on here alike.
Chunk act_on(const ChunkOnDisk &on, std::int64_t x, std::int64_t y, World &world) {
    const std::string path = chunk_path(world.data_path, x, y);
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

}  // namespace

void save_chunk(const Chunk &chunk, World &world) {
    disk_save(*world.disk, chunk.x, chunk.y, image_of(chunk));
}

bool try_load_chunk(std::int64_t x, std::int64_t y, World &world, Chunk &out) {
    if (from_held_image(x, y, world, out)) return true;
    ChunkOnDisk on;
    if (!disk_fetch(*world.disk, {x, y}, on)) return false;
    out = act_on(on, x, y, world);
    return true;
}

Chunk load_chunk(std::int64_t x, std::int64_t y, World &world) {
    Chunk chunk;
    if (from_held_image(x, y, world, chunk)) return chunk;
    return act_on(disk_fetch_wait(*world.disk, {x, y}), x, y, world);
}
