// The world's disk layer: the face of a world's saves, its loads and its lock, and of reading
// ahead and quitting. Beneath it every file-system call goes through the seam of fs_seam.h;
// above it the chunk store, start-up and quon-world reach the world's files through it alone
// (quon-world's `map` looks at the world directory itself only to keep its picture out of it,
// and writes that picture itself). Saves are queued for a writer beside the frame loop, and
// the layer answers for every chunk whose newest image is not yet durable. What survives a
// crash, a power cut or a full disk: the README. Directory helpers are in disk_dirs.h, the
// calls only tests and benchmarks make in disk_testing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/chunk.h"
#include "world/chunk_file.h"

// ---- What lies at a chunk path

enum class ChunkFileState {
    MISSING,     // nothing at the path
    WHOLE,       // at least CHUNK_FILE_BYTES; the first CHUNK_FILE_BYTES are in the image
    DAMAGED,     // short, not a regular file, a dangling link or a link loop
    UNREADABLE,  // open, fstat or read failed for another reason; the file may be sound
};

struct ChunkFileRead {
    ChunkFileState state = ChunkFileState::MISSING;
    std::size_t size = 0;       // bytes read into the image
    std::string why;            // for DAMAGED and UNREADABLE, in the words of the game's messages
    int err = 0;                // for UNREADABLE
    bool through_link = false;  // WHOLE, read through a symbolic link: never written through
};

// Reads at most one image into `bytes` and says what the path holds. Never blocks on a FIFO
// or device, never writes. A file costs one open, one fstat, its reads and a close; a missing
// one an open and an lstat; nothing is looked up before the open.
ChunkFileRead read_chunk_file(const std::string &path, ChunkBytes &bytes);

// A chunk as the game loads it from its path, for the game and quon-world alike.
struct ChunkOnDisk {
    ChunkFileRead file;
    // WHOLE: decoded; MISSING: generated; DAMAGED and UNREADABLE: generated, then every whole
    // tile record that could be read put over it. Always carries the requested coordinates.
    Chunk chunk;
    ChunkCoord held{0, 0};  // WHOLE: the coordinates the file itself holds
};

// ---- A world's disk

struct WorldDisk;  // private to the layer

// What lies at `path`, as chunk (x, y) of the disk's world: missing and damaged files get the
// chunk the disk's generator makes.
ChunkOnDisk read_chunk_at(const WorldDisk &disk, const std::string &path, std::int64_t x,
                          std::int64_t y);

// What a load does with what lay at the chunk path: decided here alone, for the game and
// quon-world alike.
enum class ChunkLoadAction {
    USE_FILE,       // WHOLE: the file's chunk, as the chunk its name says
    USE_GENERATED,  // MISSING: the generated chunk; a save makes its file
    SET_ASIDE,      // DAMAGED: the thing at the path goes aside, never overwritten or deleted
    PLAY_UNSAVED,   // UNREADABLE: played from memory; the file, maybe sound, is never written
};

// The action for `on`, read from `path`. A whole file holding other coordinates than the
// chunk's gets a line on stderr: "Chunk file PATH holds chunk (X, Y); using it as chunk (X, Y)".
ChunkLoadAction chunk_load_action(const ChunkOnDisk &on, const std::string &path);

struct WorldDiskDeleter {
    void operator()(WorldDisk *disk) const;
};
using DiskHandle = std::unique_ptr<WorldDisk, WorldDiskDeleter>;

enum class WriterMode {
    ON_COMMIT,  // each commit runs the writer on the caller's thread: deterministic, for tests
    THREAD,     // a writer thread beside the frame loop: the game
};

// The mode of worlds opened from now on. ON_COMMIT unless set.
void set_writer_mode(WriterMode mode);

// True when the disk's writer runs on the caller's thread (ON_COMMIT): then the caller may
// look at the disk itself as well, there being no frame to keep.
bool disk_on_callers_thread(const WorldDisk &disk);

// Makes the chunk (x, y) of a world while nothing is stored for it, the same bytes every time.
// The layer knows the generator only as this: it regenerates with it to load a missing or
// damaged file, and to tell whether a save that failed loses anything.
using ChunkGenerator = Chunk (*)(std::int64_t x, std::int64_t y);

// The layer for the world whose directory is `world_dir` and whose chunks `generate` makes.
// Does no I/O. Dropping the handle lets a writer thread finish what was committed, then
// releases the lock.
DiskHandle disk_open(const std::string &world_dir, ChunkGenerator generate);

// ---- Waiting within a frame
//
// With the writer and the reader on their threads, the frame never waits for the disk longer
// than this, all waits of one frame together: what has not answered by then is on its way.
inline constexpr double FRAME_WAIT_SECONDS = 0.004;

// Once a frame (disk_poll does it): the frame's waits start again from FRAME_WAIT_SECONDS.
void disk_new_frame(WorldDisk &disk);

// ---- The lock: one game, or one tool, writes a world at a time

enum class LockStatus { LOCKED, BUSY, FAILED };

struct LockResult {
    LockStatus status = LockStatus::FAILED;
    int err = 0;  // for FAILED
};

// Takes the exclusive lock of the world's chunks directory for as long as the handle lives.
LockResult disk_lock(WorldDisk &disk);

// "World DIR is in use by another game", or "Cannot lock world DIR: REASON".
std::string lock_failure_text(const LockResult &lock, const std::string &world_dir);

// Deletes the temporary files that unfinished saves left in the chunks directory. Only the
// holder of the lock may.
void disk_remove_stray_temp_files(WorldDisk &disk);

// ---- Starting a world without waiting for it
//
// The world directory and its chunks directory (each made when missing, the world
// directory's after the line "Data dir: DIR does not exist" on stdout), the lock, the removal
// of stray temporary files and the test that the world directory is one: the writer's first
// job, before any save. Then it makes every directory made for the world durable (those given,
// made earlier without an fsync, and its own), before any save counts as
// durable. A save handed over before the answer waits for it; without the lock, none is
// written.
struct DiskStart {
    LockResult lock;
    bool world_is_directory = false;
};

// With ON_COMMIT the job runs before this returns.
void disk_start(WorldDisk &disk, const std::vector<std::string> &made_dirs);

// True, with the answer in `out`, once the job has given it; waits for it at most the rest of
// the frame's budget. True at once for a disk that was never started.
bool disk_start_answer(WorldDisk &disk, DiskStart &out);

// ---- Saves

// Queues a save of the chunk's image. A chunk played without saving (see disk_play_unsaved)
// is never written: the image is kept instead, for the chunk's next load.
void disk_save(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image);

// As disk_save, for a chunk leaving memory: the layer keeps the image for as long as loading
// the chunk again could not give it back.
void disk_drop(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image);

// Queues moving a damaged thing at the chunk path aside, then a save of the image.
void disk_set_aside(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image,
                    const std::string &why);

// The chunk's file could not be read: it is never moved or written while the layer holds
// the chunk, which is played from `image`.
void disk_play_unsaved(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image,
                       const std::string &reason);

// True, with the image in `out`, when the layer holds the newest image of the chunk: staged,
// queued, merged, in the batch under way, finished but not yet collected, failed, or never to
// be written; of several, the one handed over last. Loading must then use it. Only looks: it
// collects nothing and prints nothing.
bool disk_held_image(const WorldDisk &disk, ChunkCoord coord, ChunkBytes &out);

// Hands what was queued to the writer, with another try of every failed save; outside a
// batch only. With ON_COMMIT the writer runs before this returns.
void disk_commit(WorldDisk &disk);

// Queued saves between begin and end are committed together at the end, sharing one fsync
// of the chunks directory.
void disk_begin_batch(WorldDisk &disk);
void disk_end_batch(WorldDisk &disk);

// Once a frame: learns what the writer finished, and tries failed saves again about once a
// second.
void disk_poll(WorldDisk &disk, float frame_time);

// Commits, then waits until the writer has finished everything.
void disk_wait(WorldDisk &disk);

// For a tool with no frame to keep: one durable save on the caller's thread, now, with no
// retry. Returns 0 or an errno value.
int disk_save_now(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image);

// ---- Reading ahead
//
// Every read of a chunk file is the reader's, on a thread beside the frame loop: the reads
// loads ask for first, then the chunks the player may need next, read and decoded (or
// generated) before a load asks for them, so a border crossing on a slow disk takes its chunks
// from memory. What is loaded, generated, saved and dropped does not change: a chunk whose read
// has not answered is on its way, and the store waits for it (world/world.h). A chunk whose
// newest image the writer holds is never read; an image the writer has just made durable is
// kept as what the file holds; a chunk saved after its read was asked for is thrown away.

enum class ReadAheadMode {
    OFF,      // every load reads on the caller's thread
    STEPPED,  // reads run only in disk_read_ahead_step, on the caller's thread: for tests
    THREAD,   // a reader thread beside the frame loop: the game
};

// The mode of worlds opened from now on. OFF unless set.
void set_read_ahead_mode(ReadAheadMode mode);

enum class ReadAheadArea {
    RING,            // the 16 chunks around the 3 x 3 block: what the next border crossing needs,
                     // and after a step two lines beyond it, ahead in the step's direction
    BLOCK_AND_RING,  // the block as well: at start, before the first step loads it
};

// The player stands on tile (tile_x, tile_y): the read-ahead follows it, first the chunks that
// the fewest steps bring into the player's block (among equals, those ahead in the direction
// of the last step), and lets go of chunks outside the area; loads still waiting for chunks
// the player has left behind are read after everything ahead. At most 48 chunks are kept. No
// file-system call on the caller's thread.
void disk_read_ahead(WorldDisk &disk, std::int64_t tile_x, std::int64_t tile_y, ReadAheadArea area);

// For a load: true, with what lies at the chunk path in `out`, once a read of it has answered:
// one read ahead (a whole file, or none and then generated), or one the load asked for (any
// verdict). A damaged or unreadable file read ahead is read again for the load, which reports
// what it finds. While false the chunk is on its way: its read is asked for, before any read
// ahead, and the load tries again later. Waits at most the rest of the frame's budget, and
// not at all with STEPPED. With read-ahead off, reads on the caller's thread: always true.
// Either way the chunk leaves the read-ahead once it is handed over.
bool disk_fetch(WorldDisk &disk, ChunkCoord coord, ChunkOnDisk &out);

// As disk_fetch, waiting as long as the read takes (running the reads, with STEPPED): for
// tools and tests, never for a frame.
ChunkOnDisk disk_fetch_wait(WorldDisk &disk, ChunkCoord coord);

// The chunk is loaded from an image the layer holds: whatever was read or asked of it goes.
void disk_forget_read(WorldDisk &disk, ChunkCoord coord);

// The reader's watch of the chunks directory: a chunk file made, removed, renamed or written
// there by another program throws away what was read or kept of it, so a load finds what the
// file holds now. The frame takes what the watch saw before it takes a read.
enum class WatchState {
    NOT_YET,    // no read has begun yet, or the chunks directory was not there
    WATCHING,   // every read kept was made while the directory was watched
    UNWATCHED,  // the watch could not be had, or the directory went: reads are kept as made
};
WatchState disk_watch_state(const WorldDisk &disk);

// ---- What is not on disk

struct DiskSummary {
    std::size_t unsaved_chunks = 0;     // changes on no disk, their saves failing
    std::size_t unsaveable_chunks = 0;  // played from memory, their file never written
    std::string first_reason;           // of the oldest failure still standing
    std::size_t waiting_chunks = 0;     // queued or being written
    double waited_seconds = 0;          // how long the oldest of those has waited
    bool starting = false;              // the world's start (disk_start) not done yet
    std::size_t reading_chunks = 0;     // asked for by loads, their reads not answered yet
    double read_waited_seconds = 0;     // how long the oldest of those has waited
};

DiskSummary disk_summary(const WorldDisk &disk);

struct LostChunk {
    std::string path;
    std::string reason;
};

// At quit: lets the writer finish everything, tries every failed save once more, and stops
// the writer. Returns what is still not on disk, sorted by path.
std::vector<LostChunk> disk_finish(WorldDisk &disk);

// ---- Quitting while the frame loop goes on
//
// disk_finish waits; a game that keeps drawing while it quits uses these instead, none of
// which waits for the writer: begin, poll once a frame until done, then end. Or, when the
// player will not wait, abandon at once.

// Where a finish stands; kept by the caller between frames.
struct DiskFinish {
    bool begun = false;
    bool last_try = false;  // the failed saves have been handed over for their last try
    bool cleanup = false;   // then the writer's last job, the litter's unlinks
    bool done = false;      // the writer has finished everything, the last try included
};

// Hands everything queued to the writer, without waiting; outside a batch.
DiskFinish disk_begin_finish(WorldDisk &disk);

// Never waits: learns what the writer finished and hands over what was queued since. Once
// the writer has finished everything, each failed save gets its last try; once that is
// finished too, `done` is set. As disk_finish, which waits for the same.
void disk_finish_poll(WorldDisk &disk, DiskFinish &finish);

// Chunks whose newest image is not durable yet: queued, being written, or failed; each once.
std::size_t disk_not_durable(const WorldDisk &disk);

// Once `done`: stops the writer, which has nothing left, and returns what is not on disk,
// as disk_finish does.
std::vector<LostChunk> disk_end_finish(WorldDisk &disk);

// At once, whatever the writer is doing: every chunk whose newest image is not durable,
// sorted by path, queued and half-written saves included. The writer thread is left as it
// is (it may be stuck in an fsync for good): the process then ends without dropping the
// handle (_exit), since dropping it waits for the writer.
std::vector<LostChunk> disk_abandon(WorldDisk &disk);
