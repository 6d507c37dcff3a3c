// Inside the disk layer: the state of one world's disk, the writer's queue, and the ledger of
// chunks whose newest image is on no disk. Nothing outside game/world/disk includes this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "world/disk/disk.h"
#include "world/disk/disk_dirs.h"
#include "world/disk/disk_hooks.h"
#include "world/disk/disk_testing.h"
#include "world/paths.h"

using DiskClock = std::chrono::steady_clock;

// One queued piece of work for one chunk. A chunk has at most one queued job: a newer image
// replaces the queued one, so saves of a chunk are merged but never reordered.
struct SaveJob {
    ChunkCoord coord{0, 0};
    ChunkBytes image{};
    // Numbers every image the frame thread hands over, in order: of two images of one chunk
    // the higher is the newer.
    std::uint64_t generation = 0;
    DiskClock::time_point queued{};            // of the oldest image this job stands for
    bool set_aside = false;                    // move the damaged thing at the path aside first
    std::string why;                           // why it is damaged, for set_aside
    std::shared_ptr<const ChunkBytes> loaded;  // for set_aside: the image as loaded
    // The watch's count of events when the oldest image this job stands for was handed over:
    // a change to the file by another program after it means the file may not hold the image.
    std::uint64_t watch_seq = 0;
};

inline SaveJob save_job(ChunkCoord coord, const ChunkBytes &image, std::uint64_t generation) {
    SaveJob job;
    job.coord = coord;
    job.image = image;
    job.generation = generation;
    job.queued = disk_now();
    return job;
}

// The queued job of a chunk in `jobs`, or nullptr.
inline const SaveJob *find_job(const std::vector<SaveJob> &jobs, ChunkCoord coord) {
    for (const SaveJob &job : jobs)
        if (job.coord == coord) return &job;
    return nullptr;
}

// At most one job a chunk: a newer image replaces the queued one and keeps its place (and
// the time of the oldest image it stands for), so saves of one chunk are merged but never
// reordered; an older image than the one queued is dropped.
inline void merge_job(std::vector<SaveJob> &jobs, SaveJob &&job) {
    for (SaveJob &had : jobs) {
        if (had.coord != job.coord) continue;
        if (job.generation > had.generation) {
            had.image = job.image;
            had.generation = job.generation;
        }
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
    bool stale = false;     // never written: a newer image of the chunk was written before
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
    // Chunks whose damaged file could not be set aside: no image of a generation up to the
    // one given is written (all of them until the frame thread lets go of the chunk), only a
    // later set-aside, whose success lifts the block.
    std::unordered_map<ChunkCoord, std::uint64_t, ChunkCoordHash> blocked;
    // The newest generation the writer has begun to write, per chunk with work outstanding:
    // an older one is never written after it.
    std::unordered_map<ChunkCoord, std::uint64_t, ChunkCoordHash> written;
    // Names, in the chunks directory, of temporary files whose unlink failed; the writer's own.
    std::vector<std::string> litter;
    // The world's start (disk_start): asked, answered, and its directories made durable. Until
    // the whole job is done no batch is taken.
    bool start_asked = false;
    bool start_answered = false;
    bool start_done = false;
    std::vector<std::string> start_dirs;  // made before the job, to make durable in it
    DiskStart start_answer;
    // Set when the start found no lock: nothing is written, every save fails with this.
    int refuse_err = 0;
    // The last job at quit: the litter's unlinks; then the lock is let go as the thread ends.
    bool cleanup_asked = false;
    bool cleanup_done = false;
    std::thread thread;
};

// True when the writer will not write `job`: its chunk's file could not be set aside.
inline bool is_blocked(const Writer &w, const SaveJob &job) {
    const auto b = w.blocked.find(job.coord);
    return b != w.blocked.end() && !job.set_aside && job.generation <= b->second;
}

// True when the frame thread has let go of the chunk since its set-aside failed, so the image
// (never to be written) is older than anything it will load: no answer for the chunk.
inline bool let_go(const Writer &w, ChunkCoord c, std::uint64_t generation) {
    const auto b = w.blocked.find(c);
    return b != w.blocked.end() && b->second != UINT64_MAX && generation <= b->second;
}

struct UnsavedChunk {
    ChunkBytes image{};
    std::string reason;
    std::uint64_t order = 0;  // of the failure, for the oldest reason
    std::uint64_t generation = 0;
};

struct UnsaveableChunk {
    ChunkBytes loaded{};   // as loaded: a copy still equal to it loses nothing when dropped
    ChunkBytes current{};  // the newest image
    std::string reason;
    std::uint64_t order = 0;
    std::uint64_t generation = 0;  // of current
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
    ChunkGenerator generate = nullptr;  // set at open, never changed: any thread may call it
    WriterMode mode = WriterMode::ON_COMMIT;
    // The chunks directory, opened and flocked by disk_lock: every call of a save is made
    // relative to it, and saves go only while the chunks path still names it.
    int lock_fd = -1;
    bool locked = false;
    // Without a lock (tests, tools), the chunks directory as the first save opened it.
    int own_dir_fd = -1;

    // Frame thread only.
    std::chrono::nanoseconds wait_left{0};  // of the frame's budget for waiting (disk_new_frame)
    std::vector<SaveJob> staged;            // queued since the last commit
    std::uint64_t next_generation = 0;
    int batch_depth = 0;
    Ledger ledger;
    // Chunks with a file at their path, as far as the layer knows: found by a load, or put
    // there by a save's rename. Any other chunk whose newest image is the generator's loses
    // nothing when its save is given up.
    std::unordered_set<ChunkCoord, ChunkCoordHash> files_seen;

    Writer writer;

    // Shared with the reader thread, which may outlive the disk by one read at quit; null
    // when read-ahead is off.
    std::shared_ptr<ReadAhead> read_ahead;
};

// The path of a chunk's file, as messages and the quit report name it.
inline std::string chunk_path_of(const WorldDisk &disk, ChunkCoord c) {
    return chunk_path(disk.world_dir, c.x, c.y);
}

// ---- durable.cpp

// The seam's calls as the layer makes them: each resumed when a signal cuts it short (all but
// close, whose descriptor is gone either way). POSIX results: -1 with errno on failure.
namespace io {
int open(int dirfd, const std::string &path, int flags, mode_t mode = 0);
ssize_t read(int fd, void *buf, std::size_t count);
ssize_t write(int fd, const void *buf, std::size_t count);
int fsync(int fd);
int fstat(int fd, struct stat *st);
int fchmod(int fd, mode_t mode);
int stat(int dirfd, const std::string &path, struct stat *st, int flags);
int mkdir(int dirfd, const std::string &path, mode_t mode);
int rename(int dirfd, const std::string &from, const std::string &to, bool noreplace);
int unlink(int dirfd, const std::string &path);
int flock(int fd, int operation);
int list_dir(int dirfd, const std::string &path, std::vector<std::string> &names);
}  // namespace io

// fsync of an open file or directory. 0 or an errno.
int sync_fd(int fd);
// fsync of a directory named by path. 0 or an errno.
int sync_dir(const std::string &dir);

// ---- dirs.cpp

void release_lock(WorldDisk &disk);

// The descriptor every save is made relative to: the locked chunks directory, or without a
// lock the chunks directory opened once. -1 with errno when it cannot be opened.
int save_dir_fd(WorldDisk &disk);

// 0 when the chunks path still names the directory of `dir_fd`, else why saves must stop.
int locked_dir_moved(const WorldDisk &disk, int dir_fd);

// ---- reader.cpp

// read_chunk_file, of the name `path` relative to `dir_fd`.
ChunkFileRead read_chunk_file_at(int dir_fd, const std::string &path, ChunkBytes &bytes);

// read_chunk_at, with the generator given: for the reader thread, which may outlive the disk.
ChunkOnDisk read_chunk_with(ChunkGenerator generate, const std::string &path, std::int64_t x,
                            std::int64_t y);

// ---- writer.cpp

struct WriteResult {
    int err = 0;
    bool renamed = false;   // a new name is in the directory, durable only after its fsync
    bool in_place = false;  // written over the old file
    bool torn = false;      // an in-place write stopped part-way and could not be undone
    std::string why;        // the failure in words, when errno alone would mislead
    std::string litter;     // the name of a temporary file whose unlink failed
};

// One chunk file in the directory of `dir_fd`: temporary file, fsync, rename; in place when
// there is no space.
WriteResult write_chunk_image(int dir_fd, std::int64_t x, std::int64_t y, const ChunkBytes &bytes);

// Moves whatever is at the name `name` in the directory of `dir_fd` to the first free
// set-aside name beside it, never replacing anything, and makes the move durable. Returns the
// new name, or "" with errno set.
std::string move_aside(int dir_fd, const std::string &name);

// The reason saves stop when the chunks path no longer names the locked directory.
inline constexpr const char *WORLD_MOVED = "the world's chunks directory was moved or replaced";

// ---- gives_back.cpp

// True when the disk's generator makes exactly `image` for the chunk.
bool generated_again(const WorldDisk &disk, ChunkCoord coord, const ChunkBytes &image);

// True when loading the chunk from its file in the directory of `dir_fd` now would give
// `image` back.
bool disk_gives_back(const WorldDisk &disk, int dir_fd, ChunkCoord coord, const ChunkBytes &image);

// ---- queue.cpp

// Takes everything queued and writes it as one batch. False when there was nothing.
bool run_writer_batch(WorldDisk &disk);
void start_writer_thread(WorldDisk &disk);
void stop_writer_thread(WorldDisk &disk);

// Moves staged jobs, and retries of failed saves, to the writer's queue.
void hand_to_writer(WorldDisk &disk, bool retry_failed);

// Waits until the writer has nothing queued or under way (runs it, with ON_COMMIT).
void drain_writer(WorldDisk &disk);

// The writer's last job at quit: one more try to unlink the temporary files whose unlink
// failed during play.
void remove_litter(WorldDisk &disk);

// ---- ledger.cpp

// Takes the writer's finished jobs into the ledger, reporting failures.
void collect_done(WorldDisk &disk);

// The newest image of the chunk the layer holds, from wherever it is: staged, queued, under
// way, finished but not collected, failed, or never to be written. Only looks.
bool newest_image(const WorldDisk &disk, ChunkCoord coord, ChunkBytes &out);

// ---- start.cpp

// The start job (disk_start), on the writer's thread or, with ON_COMMIT, the caller's.
void run_start_job(WorldDisk &disk);

// ---- frame budget (disk.cpp)

// Waits on `cv` until `done` or the frame's budget is spent; takes what it waited from it.
bool wait_in_budget(WorldDisk &disk, std::condition_variable &cv,
                    std::unique_lock<std::mutex> &lock, const std::function<bool()> &done);

// ---- readahead.cpp

// With the mode set, in disk_open.
void start_read_ahead(WorldDisk &disk);
// Stops the reader thread without waiting for a read under way.
void stop_read_ahead(WorldDisk &disk);
// A save of the chunk is handed over: what was read of it, or is being read, is thrown away.
void forget_read_ahead(WorldDisk &disk, ChunkCoord coord);
// Once a frame: takes what the watch saw, and asks for wanted chunks the writer no longer
// holds.
void refresh_read_ahead(WorldDisk &disk);
// The watch's count of events seen so far, for a job handed over now.
std::uint64_t read_ahead_watch_seq(WorldDisk &disk);
// The writer made `image` of the chunk durable, and nothing newer is held: kept as what the
// file holds when the chunk is wanted and no other program changed the file since `watch_seq`.
void read_ahead_written(WorldDisk &disk, ChunkCoord coord, const ChunkBytes &image,
                        std::uint64_t watch_seq);
// Loads waiting for their reads, for disk_summary.
void read_ahead_summary(const WorldDisk &disk, DiskSummary &summary);
