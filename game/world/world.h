// The world chunk store: the one owner of every chunk in memory.
//
// References handed out by get_chunk, get_chunk_from_world_pos, get_world_tile and
// get_chunk_tile stay valid only until the store next inserts a chunk (any lookup of a chunk
// that is not loaded) or removes one (unload_chunk). Copy what you need before such a call.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "raylib.h"
#include "tiles/tile.h"
#include "world/chunk.h"
#include "world/disk/world_disk.h"

using ChunkSet = std::unordered_set<ChunkCoord, ChunkCoordHash>;

struct World {
    std::string data_path;
    std::unordered_map<ChunkCoord, Chunk, ChunkCoordHash> chunks;
    WorldDisk disk;
};

extern World world;

// Makes the world's directories and takes its lock; ends the process with status 1 when
// another game has the world.
World create_world(const std::string &name);

Chunk &get_chunk(World &world, std::int64_t x, std::int64_t y);
Chunk &get_chunk_from_world_pos(World &world, Vector2 tile);
Tile &get_world_tile(World &world, std::int64_t x, std::int64_t y);

// Local positions are 0..31, as get_local_chunk_pos gives them.
Tile &get_chunk_tile(Chunk &chunk, std::int64_t x, std::int64_t y);
void set_chunk_tile(Chunk &chunk, const Tile &tile, std::int64_t x, std::int64_t y);

// Stores the tile and rewrites its chunk's file at once: durable when it returns, unless the
// save failed (see unsaved_summary).
void set_tile(World &world, const Tile &tile, std::int64_t x, std::int64_t y);

// Saves the chunk, then drops it from memory. A chunk whose save fails stays loaded while it
// holds changes that are nowhere on disk, so a later save can still keep them.
void unload_chunk(ChunkCoord coord, World &world);

// Saves every loaded chunk. Ends the process with "World has invalid data_path" when the
// world's directory is not a directory.
void save_world(World &world);
