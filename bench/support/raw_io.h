// The bare file calls a chunk save or crossing needs and nothing else: the floor for its I/O.
#pragma once

#include <cstdint>
#include <string>

#include "world/chunk_file.h"

// open, read until full or end of file, close.
void raw_read(const std::string &path, ChunkBytes &bytes);

// open a temporary file, write it whole, close, rename it over `path`. Not durable: a power
// cut may lose the bytes.
void raw_write(const std::string &temp, const std::string &path, const ChunkBytes &bytes);

// The same with an fsync of the temporary file before it is closed and renamed.
void raw_write_synced(const std::string &temp, const std::string &path, const ChunkBytes &bytes);

// open the directory, fsync it, close: makes the renames in it durable.
void raw_sync_dir(const std::string &dir);

// The chunk file path, its temporary file and their directory, in the current world.
struct RawChunkPaths {
    std::string dir;
    std::string path;
    std::string temp;
};
RawChunkPaths raw_chunk_paths(std::int64_t x, std::int64_t y);

// One durable save with bare calls: raw_write_synced, then raw_sync_dir.
void raw_save(const RawChunkPaths &p, const ChunkBytes &bytes);
