// The world chunk store: the one owner of every chunk in memory.
//
// References handed out by get_chunk, get_chunk_from_world_pos, get_world_tile and
// get_chunk_tile stay valid only until the store next inserts a chunk (any lookup of a chunk
// that is not loaded) or removes one (unload_chunk). Copy what you need before such a call.
//
// Every change is queued for saving at once; the disk layer (world/disk/disk.h) makes it
// durable beside the frame loop and answers for a chunk until it is.
//
// With the disk layer's reader on its thread, the frame never waits for a read: a chunk asked
// for by request_chunk that has not arrived within the frame's budget is on its way. It is not
// drawn, nothing is generated for it, and a tile set on it (and any save of it) waits, in
// order, for its arrival, which world_advance sees to once a frame. get_chunk waits for the
// read instead: for tools and tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "raylib.h"
#include "tiles/tile.h"
#include "world/chunk.h"
#include "world/disk/disk.h"
#include "world/generator.h"

// What waits for a chunk on its way: a tile to set (and the save that follows), or a save.
struct WaitingEdit {
    bool set = false;
    Tile tile{};
    std::int64_t lx = 0, ly = 0;
};

struct WaitingChunk {
    ChunkCoord coord{0, 0};
    std::vector<WaitingEdit> edits;  // in order, the moment it arrives
};

struct World {
    std::string data_path;
    std::unordered_map<ChunkCoord, Chunk, ChunkCoordHash> chunks;
    DiskHandle disk = disk_open("", generate_chunk);
    LockResult lock;    // as the start found it (create_world, world_advance)
    DiskFinish finish;  // a quit under way (begin_finish_world)

    std::vector<WaitingChunk> waiting;  // chunks on their way, in the order asked for
    // The centre of the streaming pass's block: a chunk arriving outside the 3 by 3 block
    // around it is saved and dropped at once, as the pass would have done.
    std::optional<ChunkCoord> block_centre;
    std::optional<DiskStart> started;  // the start's answer, once given
    // save_world asked before the start's answer: the chunks it is to save, then.
    bool save_world_waiting = false;
    std::vector<ChunkCoord> save_world_chunks;
    bool finish_waits_for_loads = false;  // quitting: edits wait for their chunks first
};

extern World world;

// Makes "data" and "data/worlds" when missing, below `base` (world/places.h; "" is the
// working directory), and first `base` itself with every missing parent. With `to_sync` the
// new directories are not made durable here: their parents are added to it for create_world,
// whose start makes them durable on the writer's thread.
void ensure_data_dirs(const std::string &base = "", std::vector<std::string> *to_sync = nullptr);

// Starts the world at BASE/data/worlds/NAME: its directories, the lock of its chunks directory
// and the directories of `made_dirs` made durable, as the disk layer's start (disk_start), on
// the writer's thread when it has one. The answer is waited for within the frame's budget;
// until it has come `started` is empty. Without the lock (lock.status BUSY or FAILED) no file
// is written or removed; start-up refuses.
World create_world(const std::string &name, const std::string &base = "",
                   const std::vector<std::string> &made_dirs = {});

// True once the start's answer has come (`started`, `lock`); waits for it within the frame's
// budget. A save_world that waited for it runs then.
bool world_start_answered(World &world);

// Once a frame: chunks whose reads have answered arrive, each with what waited for it.
void world_advance(World &world);

// The loaded chunk, or null; never loads.
Chunk *find_chunk(World &world, std::int64_t x, std::int64_t y);
// The chunk, loading it if its read has answered (within the frame's budget); null while it
// is on its way.
Chunk *request_chunk(World &world, std::int64_t x, std::int64_t y);
// The tile, as request_chunk finds its chunk.
const Tile *request_world_tile(World &world, std::int64_t x, std::int64_t y);

// True while the chunk is asked for and on its way.
bool world_waits_for(const World &world, ChunkCoord coord);

Chunk &get_chunk(World &world, std::int64_t x, std::int64_t y);
Chunk &get_chunk_from_world_pos(World &world, Vector2 tile);
Tile &get_world_tile(World &world, std::int64_t x, std::int64_t y);

// Local positions are 0..CHUNK_SIZE - 1, as get_local_chunk_pos gives them.
Tile &get_chunk_tile(Chunk &chunk, std::int64_t x, std::int64_t y);
void set_chunk_tile(Chunk &chunk, const Tile &tile, std::int64_t x, std::int64_t y);

// Stores the tile and queues its chunk's save at once; for a chunk on its way, the moment it
// arrives.
void set_tile(World &world, const Tile &tile, std::int64_t x, std::int64_t y);

// Queues the chunk's save, then drops it from memory; the disk layer keeps its image for as
// long as the save has not made it durable.
void unload_chunk(ChunkCoord coord, World &world);

// Saves every loaded chunk, and each chunk on its way once it arrives. Ends the process with
// "World has invalid data_path" when the world's directory is not a directory. Before the
// start's answer has come, all of it waits for the answer.
void save_world(World &world);

// At quit: lets the writer finish, tries failed saves once more, and names on stderr what is
// still not on disk ("Unsaved changes lost at quit: PATH (REASON), ..."). False when anything
// is lost.
bool finish_world(World &world);

// For a quit that waits: every chunk on its way with a tile set on it is loaded, waiting for
// its read, and what waits for it done; the others are let go of.
void finish_waiting_edits(World &world);

// Quitting while frames go on, none of which waits for the disk: begin_finish_world, then
// finish_world_poll once a frame until it is true, then end_finish_world; or, when the
// player will not wait, abandon_world at once. The last two report as finish_world does and
// return the same; after abandon_world the process must end without destroying the world
// (its writer may be stuck in the disk). A tile set on a chunk on its way waits for the chunk
// first; abandoned, it is named "waiting for its chunk file to be read".
void begin_finish_world(World &world);
bool finish_world_poll(World &world);
bool end_finish_world(World &world);
bool abandon_world(World &world);

// Chunks not on disk yet, for the line that says what quitting waits for.
std::size_t world_saves_waiting(const World &world);
