// The bare file calls a chunk crossing needs and nothing else: the floor for its I/O.
#pragma once

#include <cstdint>
#include <string>

#include "world/chunk_file.h"

// open, read until full or end of file, close.
void raw_read(const std::string &path, ChunkBytes &bytes);

// open a temporary file, write it whole, close, rename it over `path`.
void raw_write(const std::string &temp, const std::string &path, const ChunkBytes &bytes);

// The chunk file path and its temporary file, as the game names them, in the current world.
struct RawChunkPaths {
    std::string path;
    std::string temp;
};
RawChunkPaths raw_chunk_paths(std::int64_t x, std::int64_t y);
