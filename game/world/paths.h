// The world's directory layout and the composition of its paths.
//
//   data/                             all saved data
//   data/worlds/                      one directory per world
//   data/worlds/NAME/                 a world; its data_path
//   data/worlds/NAME/chunks/X_Y.chunk one chunk file per chunk
//
// Paths are joined with a single "/" and never normalised; integers are plain decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "world/chunk.h"

inline constexpr const char *DATA_DIR = "data";
inline constexpr const char *WORLDS_DIR = "data/worlds";

std::string join_path(std::string_view parent, std::string_view child);
// data/worlds/NAME
std::string world_dir(std::string_view name);
std::string chunks_dir(std::string_view data_path);
std::string chunk_file_name(std::int64_t x, std::int64_t y);
std::string chunk_path(std::string_view data_path, std::int64_t x, std::int64_t y);

// True when `name` is exactly what chunk_file_name gives for some coordinates.
bool parse_chunk_file_name(std::string_view name, ChunkCoord &out);

// True when the path names a directory, following symbolic links.
bool is_directory(const std::string &path);

// One mkdir with mode 0775; the outcome is not examined.
void make_directory(const std::string &path);

// Makes "data" and "data/worlds" when missing.
void ensure_data_dirs();
