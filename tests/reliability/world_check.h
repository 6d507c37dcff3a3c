// Checks of a world's chunks directory as another process left it: every chunk file whole and
// named after its coordinates, nothing but chunk files and save temporaries, and every
// planted tree in its file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "world/chunk.h"
#include "world/chunk_file.h"

struct TilePos {
    std::int64_t x;
    std::int64_t y;
    auto operator<=>(const TilePos &) const = default;
};

struct CoordLess {
    bool operator()(ChunkCoord a, ChunkCoord b) const { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

using ChunkFiles = std::map<ChunkCoord, ChunkBytes, CoordLess>;

struct DirCheck {
    ChunkFiles files;                   // every chunk file that passed
    int temp_files = 0;                 // save temporaries left by a kill mid-save
    std::vector<std::string> problems;  // one line per fault found
};

// Reads every entry of the chunks directory.
DirCheck check_chunks_dir(const std::string &chunks_dir);

// The trees whose file does not hold tree_tile at their place, each described in `problems`.
int count_lost_trees(const ChunkFiles &files, const std::vector<TilePos> &trees,
                     std::vector<std::string> &problems);

// Every entry of a directory, name to raw bytes (regular files only; others "<other>").
std::map<std::string, std::string> snapshot_dir(const std::string &dir);
