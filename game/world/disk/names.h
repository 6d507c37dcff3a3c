// The names the world puts on disk beside the layout of paths.h: the default world, save
// temporary files and the names damaged files are set aside under.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char *DEFAULT_WORLD_NAME = "test_world";

// ".X_Y.chunk.PID.tmp", or ".X_Y.chunk.PID-N.tmp" for N > 0: hidden, unique to the process,
// and never a chunk file name.
std::string temp_file_name(std::int64_t x, std::int64_t y, long pid, unsigned n = 0);

// Either form of temporary file: the one above, or ".X_Y.chunk.tmp" of older saves.
bool is_temp_file_name(std::string_view name);

// "PATH.damaged" for n == 0, then "PATH.damaged.N".
std::string set_aside_name(std::string_view chunk_path, unsigned n);

// True for "X_Y.chunk.damaged" and "X_Y.chunk.damaged.N" (N > 0, no leading zero).
bool is_set_aside_name(std::string_view name);
