// The world's state on disk, kept per world: which chunks hold changes that are not on disk,
// which are played without ever writing their file, and the lock that makes this process
// the world's only writer.
//
// What survives what, as the module writes it:
// - a process crash: every chunk file is its old image or its new one, since a save writes a
//   temporary file and renames it into place; a stray temporary file may be left, and is
//   cleared at the next start;
// - a power cut: every save that returned true is on disk (so is every set_tile whose save
//   did), since the temporary file is fsynced before the rename and the chunks directory
//   after it; the saves of one streaming pass become durable together at the pass's end;
// - a full disk: when no temporary file can get space, a chunk whose whole file exists is
//   written over it in place; the file never gets shorter, but a crash or power cut during
//   that write may leave it a mix of old and new bytes (still a whole file, so it loads);
//   a chunk without a file stays in memory, unsaved;
// - a second game on the same world: it exits at start-up, touching no file.
// Changes that could not be saved are retried, and named on stderr at quit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "world/chunk.h"
#include "world/chunk_file.h"

// A chunk played from memory whose file is never written while this copy is loaded: the file
// could not be read (or a damaged one could not be moved aside).
struct UnsaveableChunk {
    ChunkBytes loaded{};  // the image as loaded; a copy still equal to it loses nothing if dropped
    std::string reason;
};

struct WorldDisk {
    // Chunks in memory whose last save failed, with the errno of that failure. Each failure
    // streak is reported once.
    std::unordered_map<ChunkCoord, int, ChunkCoordHash> unsaved;
    // Chunks whose last save failed, changed or not, loaded or since dropped: a streak of
    // failures is reported once, and ends with the chunk's next successful save.
    std::unordered_set<ChunkCoord, ChunkCoordHash> failing;
    std::unordered_map<ChunkCoord, UnsaveableChunk, ChunkCoordHash> unsaveable;
    std::string first_reason;  // of the oldest failure still standing

    int lock_fd = -1;  // the world directory, flocked; held until the process ends
    bool saving_in_place = false;
    unsigned temp_counter = 0;

    int batch_depth = 0;
    bool dir_sync_pending = false;  // a rename in the batch still needs the directory's fsync
    float retry_clock = 0;
};

struct World;

struct UnsavedSummary {
    std::size_t unsaved_chunks = 0;     // in memory with changes that are not on disk
    std::size_t unsaveable_chunks = 0;  // played from memory, their file never written
    std::string first_reason;           // strerror text of the first failure
};

UnsavedSummary unsaved_summary(const World &world);

// Once per frame: retries unsaved chunks about once a second while anything is unsaved.
void disk_tick(World &world, float frame_time);

// At quit: tries every unsaved chunk once more. When any still fails, prints one line naming
// them on stderr and returns false.
bool save_unsaved_at_quit(World &world);

// Saves between begin and end share one fsync of the chunks directory, made at the end.
// set_tile is never called inside a batch: its save must be durable when it returns.
void begin_save_batch(World &world);
void end_save_batch(World &world);

enum class LockStatus { LOCKED, BUSY, FAILED };

// Takes the exclusive lock of the world directory for the life of the process. On FAILED,
// errno says why.
LockStatus lock_world(const std::string &world_dir, WorldDisk &disk);

// Unlocks and closes, for a process that is done with the world (tests, tools).
void unlock_world(WorldDisk &disk);

// The world directory step for world `name`: makes the world directory (printing "Data dir:
// W does not exist" first when it is missing), takes its lock, makes its chunks directory and
// clears stray temporary files, which only the lock's holder may do. Ends the process with
// status 1 when another game holds the lock. Returns the world directory.
std::string open_world_dirs(std::string_view name, WorldDisk &disk);

// Deletes the temporary files that unfinished saves left in the chunks directory.
void remove_stray_temp_files(const std::string &data_path);
