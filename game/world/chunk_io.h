// Moving one chunk between memory and its file.
//
// Saves are atomic: the bytes go to a temporary file in the chunks directory, which is then
// renamed over the chunk file, so a crash or a full disk mid-save leaves the previous file
// whole. Whatever lies at a chunk path and is not a complete chunk file is moved aside, never
// overwritten or deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "world/chunk.h"
#include "world/world.h"

// Writes the chunk's file, named after the chunk's own x and y. Returns false when it could
// not be written; the first failure of a streak is reported on stderr.
bool save_chunk(const Chunk &chunk, World &world);

// The chunk at (x, y) from its file or, when there is none, generated and written at once.
// The result always carries the requested coordinates.
Chunk load_chunk(std::int64_t x, std::int64_t y, World &world);

// The temporary file a save of chunk (x, y) writes before renaming it into place. Hidden,
// and never a chunk file name.
std::string temp_file_name(std::int64_t x, std::int64_t y);
bool is_temp_file_name(std::string_view name);

// Deletes temporary files that a crash mid-save left in the world's chunks directory.
void remove_stray_temp_files(const std::string &data_path);
