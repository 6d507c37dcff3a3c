// The entries of a world's chunks directory, listed and sorted without opening any of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "world/chunk.h"

// What an entry's name says it is.
enum class NameKind {
    CHUNK,    // X_Y.chunk
    TEMP,     // a save's temporary file
    DAMAGED,  // X_Y.chunk.damaged or X_Y.chunk.damaged.N, set aside by the game
    OTHER,
};

// What the entry itself is, from lstat: links are never followed.
enum class FileKind {
    REGULAR,
    DIRECTORY,
    SYMLINK,
    FIFO,
    SOCKET,
    CHAR_DEVICE,
    BLOCK_DEVICE,
    UNKNOWN,
    UNSTATABLE,  // lstat failed; see Entry::error
};

struct Entry {
    std::string name;
    NameKind name_kind = NameKind::OTHER;
    ChunkCoord coord{0, 0};  // the name's coordinates, for CHUNK and DAMAGED
    FileKind file_kind = FileKind::UNKNOWN;
    std::int64_t size = 0;  // for REGULAR
    std::string error;      // for UNSTATABLE
};

struct ChunksDir {
    std::string path;            // WORLD_DIR/chunks
    std::vector<Entry> entries;  // sorted by name, byte by byte
};

NameKind classify_name(std::string_view name, ChunkCoord &coord);

// "directory", "symbolic link", ...
const char *file_kind_text(FileKind kind);

// "" when WORLD_DIR and WORLD_DIR/chunks are directories, else why the world is not there.
std::string missing_world(const std::string &world_dir);

// Lists WORLD_DIR/chunks. Returns "" or why the world cannot be read.
std::string list_chunks_dir(const std::string &world_dir, ChunksDir &out);
