#include "world/chunk_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "world/chunk_file.h"
#include "world/disk/reader.h"
#include "world/disk/world_disk.h"
#include "world/disk/writer.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

ChunkBytes image_of(const Chunk &chunk) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    return bytes;
}

void refresh_first_reason(WorldDisk &disk) {
    if (disk.unsaved.empty() && disk.unsaveable.empty()) {
        disk.first_reason.clear();
    } else if (disk.first_reason.empty()) {
        disk.first_reason = !disk.unsaved.empty() ? std::strerror(disk.unsaved.begin()->second)
                                                  : disk.unsaveable.begin()->second.reason;
    }
}

void forget(ChunkCoord coord, WorldDisk &disk) {
    const bool had = disk.unsaved.erase(coord) + disk.unsaveable.erase(coord) > 0;
    if (!had) return;
    // The reason shown may have been this chunk's own.
    disk.first_reason.clear();
    refresh_first_reason(disk);
}

void play_without_saving(ChunkCoord coord, const Chunk &chunk, std::string reason,
                         WorldDisk &disk) {
    disk.unsaved.erase(coord);
    disk.unsaveable[coord] = UnsaveableChunk{image_of(chunk), std::move(reason)};
    refresh_first_reason(disk);
}

}  // namespace

bool save_chunk(const Chunk &chunk, World &world) {
    const ChunkCoord coord{chunk.x, chunk.y};
    // Never saved over a file that could not be read while this copy stands for it.
    if (world.disk.unsaveable.contains(coord)) return false;

    const ChunkBytes bytes = image_of(chunk);
    const std::string dir = chunks_dir(world.data_path);
    const int err = write_chunk_image(world.disk, dir, chunk.x, chunk.y, bytes);
    if (err == 0) {
        world.disk.failing.erase(coord);
        forget(coord, world.disk);
        return true;
    }
    if (world.disk.failing.insert(coord).second)
        std::fprintf(stderr, "Cannot save chunk file %s: %s; keeping the chunk in memory\n",
                     join_path(dir, chunk_file_name(chunk.x, chunk.y)).c_str(), std::strerror(err));
    // A copy that loading again would give back (its file holds these bytes, or the generator
    // makes them) loses nothing: the failure is reported, but nothing counts as unsaved.
    if (!world.disk.unsaved.contains(coord) && !holds_unsaved_changes(chunk, world)) return false;
    world.disk.unsaved.insert_or_assign(coord, err);
    refresh_first_reason(world.disk);
    return false;
}

Chunk load_chunk(std::int64_t x, std::int64_t y, World &world) {
    const std::string path = chunk_path(world.data_path, x, y);
    ChunkBytes bytes;
    const ChunkFileRead file = read_chunk_file(path, bytes);

    if (file.state == ChunkFileState::WHOLE) {
        Chunk chunk = decode_chunk(bytes);
        if (chunk.x != x || chunk.y != y) {
            // Keep the name's coordinates, so the chunk is drawn and saved where its file is.
            std::fprintf(stderr,
                         "Chunk file %s holds chunk (%lld, %lld); using it as chunk (%lld, "
                         "%lld)\n",
                         path.c_str(), static_cast<long long>(chunk.x),
                         static_cast<long long>(chunk.y), static_cast<long long>(x),
                         static_cast<long long>(y));
            chunk.x = x;
            chunk.y = y;
        }
        return chunk;
    }

    Chunk chunk = generate_chunk(x, y);
    if (file.state == ChunkFileState::MISSING) {
        save_chunk(chunk, world);
        return chunk;
    }

    // Keep every whole tile record that could be read.
    decode_whole_tiles(bytes.data(), file.size, chunk);
    if (file.state == ChunkFileState::UNREADABLE) {
        std::fprintf(stderr, "Cannot read chunk file %s: %s; playing the chunk without saving it\n",
                     path.c_str(), file.why.c_str());
        play_without_saving({x, y}, chunk, file.why, world.disk);
        return chunk;
    }

    // Damaged: the thing itself goes beside it, and the chunk path gets a whole file.
    const std::string aside = move_aside(path);
    if (aside.empty()) {
        const std::string reason = std::strerror(errno);
        std::fprintf(stderr,
                     "Chunk file %s is damaged (%s) and cannot be moved aside (%s); playing "
                     "the chunk without saving it\n",
                     path.c_str(), file.why.c_str(), reason.c_str());
        play_without_saving({x, y}, chunk, reason, world.disk);
        return chunk;
    }
    std::fprintf(stderr, "Chunk file %s is damaged (%s); moved it to %s\n", path.c_str(),
                 file.why.c_str(), aside.c_str());
    save_chunk(chunk, world);
    return chunk;
}

bool holds_unsaved_changes(const Chunk &chunk, const World &world) {
    const ChunkCoord coord{chunk.x, chunk.y};
    const ChunkBytes bytes = image_of(chunk);
    const auto unsaveable = world.disk.unsaveable.find(coord);
    // Its file was never touched, so a copy as loaded loses nothing.
    if (unsaveable != world.disk.unsaveable.end()) return bytes != unsaveable->second.loaded;

    ChunkBytes on_disk;
    const ChunkFileRead file =
        read_chunk_file(chunk_path(world.data_path, chunk.x, chunk.y), on_disk);
    if (file.state == ChunkFileState::WHOLE) return bytes != on_disk;
    if (file.state == ChunkFileState::MISSING)
        return bytes != image_of(generate_chunk(chunk.x, chunk.y));
    return true;
}

bool save_for_unload(const Chunk &chunk, World &world) {
    const ChunkCoord coord{chunk.x, chunk.y};
    if (!world.disk.unsaveable.contains(coord) && save_chunk(chunk, world)) return true;
    if (holds_unsaved_changes(chunk, world)) return false;
    forget(coord, world.disk);
    return true;
}

void retry_unsaved(World &world) {
    if (world.disk.unsaved.empty()) return;
    // Collect first: a save changes the record being walked.
    std::vector<ChunkCoord> coords;
    for (const auto &[coord, err] : world.disk.unsaved) coords.push_back(coord);
    for (const ChunkCoord &c : coords) {
        const auto found = world.chunks.find(c);
        if (found != world.chunks.end())
            save_chunk(found->second, world);
        else
            world.disk.unsaved.erase(c);
    }
    refresh_first_reason(world.disk);
}
