// The world chunk store: the one owner of every chunk in memory.
//
// References handed out by get_chunk, get_chunk_from_world_pos, get_world_tile and
// get_chunk_tile stay valid only until the store next inserts a chunk (any lookup of a chunk
// that is not loaded) or removes one (unload_chunk). Copy what you need before such a call.
//
// Every change is queued for saving at once; the disk layer (world/disk/disk.h) makes it
// durable beside the frame loop and answers for a chunk until it is.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "raylib.h"
#include "tiles/tile.h"
#include "world/chunk.h"
#include "world/disk/disk.h"
#include "world/generator.h"

struct World {
    std::string data_path;
    std::unordered_map<ChunkCoord, Chunk, ChunkCoordHash> chunks;
    DiskHandle disk = disk_open("", generate_chunk);
    LockResult lock;    // as create_world found it
    DiskFinish finish;  // a quit under way (begin_finish_world)
};

extern World world;

// Makes "data" and "data/worlds" when missing, below `base` (world/places.h; "" is the
// working directory), and first `base` itself with every missing parent.
void ensure_data_dirs(const std::string &base = "");

// Makes the world's directories, BASE/data/worlds/NAME and its chunks directory, and takes
// the lock of its chunks directory. Without the lock (lock.status BUSY or FAILED) no file is
// written or removed; start-up refuses.
World create_world(const std::string &name, const std::string &base = "");

Chunk &get_chunk(World &world, std::int64_t x, std::int64_t y);
Chunk &get_chunk_from_world_pos(World &world, Vector2 tile);
Tile &get_world_tile(World &world, std::int64_t x, std::int64_t y);

// Local positions are 0..CHUNK_SIZE - 1, as get_local_chunk_pos gives them.
Tile &get_chunk_tile(Chunk &chunk, std::int64_t x, std::int64_t y);
void set_chunk_tile(Chunk &chunk, const Tile &tile, std::int64_t x, std::int64_t y);

// Stores the tile and queues its chunk's save at once.
void set_tile(World &world, const Tile &tile, std::int64_t x, std::int64_t y);

// Queues the chunk's save, then drops it from memory; the disk layer keeps its image for as
// long as the save has not made it durable.
void unload_chunk(ChunkCoord coord, World &world);

// Saves every loaded chunk. Ends the process with "World has invalid data_path" when the
// world's directory is not a directory.
void save_world(World &world);

// At quit: lets the writer finish, tries failed saves once more, and names on stderr what is
// still not on disk ("Unsaved changes lost at quit: PATH (REASON), ..."). False when anything
// is lost.
bool finish_world(World &world);

// Quitting while frames go on, none of which waits for the disk: begin_finish_world, then
// finish_world_poll once a frame until it is true, then end_finish_world; or, when the
// player will not wait, abandon_world at once. The last two report as finish_world does and
// return the same; after abandon_world the process must end without destroying the world
// (its writer may be stuck in the disk).
void begin_finish_world(World &world);
bool finish_world_poll(World &world);
bool end_finish_world(World &world);
bool abandon_world(World &world);

// Chunks not on disk yet, for the line that says what quitting waits for.
std::size_t world_saves_waiting(const World &world);
