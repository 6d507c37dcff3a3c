// Inside the disk layer: the state of one world's disk, the writer's queue, and the ledger of
// chunks whose newest image is on no disk. Nothing outside game/world/disk includes this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "world/disk/disk.h"

using DiskClock = std::chrono::steady_clock;

// One queued piece of work for one chunk. A chunk has at most one queued job: a newer image
// replaces the queued one, so saves of a chunk are merged but never reordered.
struct SaveJob {
    ChunkCoord coord{0, 0};
    ChunkBytes image{};
    DiskClock::time_point queued{};            // of the oldest image this job stands for
    bool set_aside = false;                    // move the damaged thing at the path aside first
    std::string why;                           // why it is damaged, for set_aside
    std::shared_ptr<const ChunkBytes> loaded;  // for set_aside: the image as loaded
};

inline SaveJob save_job(ChunkCoord coord, const ChunkBytes &image) {
    SaveJob job;
    job.coord = coord;
    job.image = image;
    job.queued = DiskClock::now();
    return job;
}

// The queued job of a chunk in `jobs`, or nullptr.
inline const SaveJob *find_job(const std::vector<SaveJob> &jobs, ChunkCoord coord) {
    for (const SaveJob &job : jobs)
        if (job.coord == coord) return &job;
    return nullptr;
}

// At most one job a chunk: a newer image replaces the queued one and keeps its place (and
// its time), so saves of one chunk are merged but never reordered.
inline void merge_job(std::vector<SaveJob> &jobs, SaveJob &&job) {
    for (SaveJob &had : jobs) {
        if (had.coord != job.coord) continue;
        had.image = job.image;
        return;
    }
    jobs.push_back(std::move(job));
}

// What the writer made of a job.
struct SaveDone {
    SaveJob job;
    int err = 0;
    std::string why;        // the failure in words, when errno alone would mislead
    bool lost = false;      // failed, and loading the chunk again would not give the image back
    bool in_place = false;  // written over the old file, for want of space for a temporary one
    bool torn = false;      // the file may mix old and new tile records
    bool renamed = false;   // its new name waited for the batch's directory fsync
    bool refused = false;   // never written: the chunk's file could not be set aside
    std::string aside;      // set_aside: where the damaged thing went, or "" when it could not move
    int aside_err = 0;
};

// The writer's side, shared with the frame thread under `mu`.
struct Writer {
    mutable std::mutex mu;
    std::condition_variable wake;  // work, or stop
    std::condition_variable idle;  // a batch finished
    std::vector<SaveJob> queue;    // committed, not yet taken
    std::vector<SaveJob> batch;    // being written; its images are read, never changed
    std::vector<SaveDone> done;    // finished, not yet collected by the frame thread
    bool stop = false;
    bool busy = false;  // a batch is being written
    // Chunks whose damaged file could not be set aside: never written while the frame thread
    // plays them from memory.
    std::unordered_set<ChunkCoord, ChunkCoordHash> refused;
    std::vector<std::string> litter;  // temporary files whose unlink failed; the writer's own
    std::thread thread;
};

struct UnsavedChunk {
    ChunkBytes image{};
    std::string reason;
    std::uint64_t order = 0;  // of the failure, for the oldest reason
};

struct UnsaveableChunk {
    ChunkBytes loaded{};   // as loaded: a copy still equal to it loses nothing when dropped
    ChunkBytes current{};  // the newest image
    std::string reason;
    std::uint64_t order = 0;
};

// The frame thread's record of chunks whose newest image is on no disk. Kept by the frame
// thread alone; the writer only reports to it.
struct Ledger {
    std::unordered_map<ChunkCoord, UnsavedChunk, ChunkCoordHash> unsaved;
    std::unordered_map<ChunkCoord, UnsaveableChunk, ChunkCoordHash> unsaveable;
    // Chunks in a streak of failed saves, loaded or not: each streak is reported once.
    std::unordered_set<ChunkCoord, ChunkCoordHash> failing;
    std::uint64_t next_order = 0;
    bool saving_in_place = false;
    float retry_clock = 0;
};

struct ReadAhead;  // readahead.cpp

struct WorldDisk {
    std::string world_dir;
    std::string chunks_dir;
    WriterMode mode = WriterMode::ON_COMMIT;
    // The chunks directory, opened and flocked by disk_lock: saves go only while the chunks
    // path still names this directory.
    int lock_fd = -1;
    bool locked = false;

    // Frame thread only.
    std::vector<SaveJob> staged;  // queued since the last commit
    int batch_depth = 0;
    Ledger ledger;

    Writer writer;

    // Shared with the reader thread, which may outlive the disk by one read at quit; null
    // when read-ahead is off.
    std::shared_ptr<ReadAhead> read_ahead;
};

// ---- durable.cpp

// fsync of an open file or directory, resumed when a signal cuts it short. 0 or an errno.
int sync_fd(int fd);
// fsync of a directory. 0 or an errno.
int sync_dir(const std::string &dir);

// ---- dirs.cpp

void release_lock(WorldDisk &disk);

// 0 when the chunks path still names the locked directory (or no lock was ever taken), else
// why saves must stop.
int locked_dir_moved(const WorldDisk &disk);

// ---- writer.cpp

struct WriteResult {
    int err = 0;
    bool renamed = false;   // a new name is in the directory, durable only after its fsync
    bool in_place = false;  // written over the old file
    bool torn = false;      // an in-place write stopped part-way and could not be undone
    std::string why;        // the failure in words, when errno alone would mislead
    std::string litter;     // a temporary file whose unlink failed
};

// One chunk file: temporary file, fsync, rename; in place when there is no space.
WriteResult write_chunk_image(const std::string &chunks_dir, std::int64_t x, std::int64_t y,
                              const ChunkBytes &bytes);

// Moves whatever is at `path` to the first free set-aside name beside it, never replacing
// anything, and makes the move durable. Returns the new path, or "" with errno set.
std::string move_aside(const std::string &path);

// The reason saves stop when the chunks path no longer names the locked directory.
inline constexpr const char *WORLD_MOVED = "the world's chunks directory was moved or replaced";

// True when the generator makes exactly `image` for the chunk.
bool generated_again(ChunkCoord coord, const ChunkBytes &image);

// True when loading the chunk from its path now would give `image` back.
bool disk_gives_back(const std::string &chunks_dir, ChunkCoord coord, const ChunkBytes &image);

// ---- queue.cpp

// Takes everything queued and writes it as one batch. False when there was nothing.
bool run_writer_batch(WorldDisk &disk);
void start_writer_thread(WorldDisk &disk);
void stop_writer_thread(WorldDisk &disk);

// Moves staged jobs, and retries of failed saves, to the writer's queue.
void hand_to_writer(WorldDisk &disk, bool retry_failed);

// Waits until the writer has nothing queued or under way (runs it, with ON_COMMIT).
void drain_writer(WorldDisk &disk);

// ---- ledger.cpp

// Takes the writer's finished jobs into the ledger, reporting failures. Returns whether the
// chunk `ask` (if given) is queued or under way, with its newest image in `out`.
bool collect_done(WorldDisk &disk, const ChunkCoord *ask, ChunkBytes *out);

// ---- readahead.cpp

// With the mode set, in disk_open.
void start_read_ahead(WorldDisk &disk);
// Stops the reader thread without waiting for a read under way.
void stop_read_ahead(WorldDisk &disk);
// A save of the chunk is handed over: what was read of it, or is being read, is thrown away.
void forget_read_ahead(WorldDisk &disk, ChunkCoord coord);
// Once a frame: asks for wanted chunks the writer no longer holds.
void refresh_read_ahead(WorldDisk &disk);
