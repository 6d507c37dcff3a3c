// Every name the world puts on disk, and the composition of its paths.
//
//   data/                               all saved data
//   data/worlds/                        one directory per world
//   data/worlds/NAME/                   a world; its data_path
//   data/worlds/NAME/chunks/X_Y.chunk   one chunk file per chunk
//   .../chunks/.X_Y.chunk.PID.tmp       a save's temporary file, renamed over X_Y.chunk
//   .../chunks/X_Y.chunk.damaged[.N]    a damaged file, set aside and never deleted
//
// Paths are joined with a single "/" and never normalised; integers are plain decimal.
// Nothing here touches the file system.
//
// In the project root these paths are relative to the working directory, as written above.
// An installed game keeps the same layout below a base directory of its own
// (world/places.h): BASE/data/worlds/NAME/... The empty base is the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "world/chunk.h"

inline constexpr const char *DATA_DIR = "data";
inline constexpr const char *WORLDS_DIR = "data/worlds";
inline constexpr const char *DEFAULT_WORLD_NAME = "test_world";

std::string join_path(std::string_view parent, std::string_view child);
// The directory part of a path as composed: "data" for "data/worlds", "." for "data".
std::string parent_dir(std::string_view path);
// BASE/RELATIVE, or RELATIVE itself for the empty base (the working directory).
std::string under_base(std::string_view base, std::string_view relative);
// data/worlds/NAME
std::string world_dir(std::string_view name);
// BASE/data/worlds/NAME; world_dir(name) for the empty base.
std::string world_dir_under(std::string_view base, std::string_view name);
std::string chunks_dir(std::string_view data_path);
std::string chunk_file_name(std::int64_t x, std::int64_t y);
std::string chunk_path(std::string_view data_path, std::int64_t x, std::int64_t y);

// True when `name` is exactly what chunk_file_name gives for some coordinates.
bool parse_chunk_file_name(std::string_view name, ChunkCoord &out);

// ".X_Y.chunk.PID.tmp", or ".X_Y.chunk.PID-N.tmp" for N > 0: hidden, unique to the process,
// and never a chunk file name.
std::string temp_file_name(std::int64_t x, std::int64_t y, long pid, unsigned n = 0);

// Either form of temporary file: the one above, or ".X_Y.chunk.tmp" of older saves.
bool is_temp_file_name(std::string_view name);

// "PATH.damaged" for n == 0, then "PATH.damaged.N".
std::string set_aside_name(std::string_view chunk_path, unsigned n);

// True for "X_Y.chunk.damaged" and "X_Y.chunk.damaged.N" (N > 0, no leading zero), with the
// chunk's coordinates in `coord`.
bool parse_set_aside_name(std::string_view name, ChunkCoord &coord);
