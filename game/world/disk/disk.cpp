// The face of the disk layer: a world's disk, its saves, what it holds for the store, and what
// is not on disk.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/messages.h"
#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"
#include "world/paths.h"

namespace {

// How often failed saves are tried again while nothing else commits.
constexpr float RETRY_SECONDS = 1.0f;

WriterMode next_mode = WriterMode::ON_COMMIT;

// The chunk leaves the ledger: its next image comes from a fresh load, which looks at the file
// again. A block of its writes from a failed set-aside still holds for every image handed over
// so far.
void forget_unsaveable(WorldDisk &disk, ChunkCoord c) {
    disk.ledger.unsaveable.erase(c);
    const std::lock_guard lock(disk.writer.mu);
    const auto blocked = disk.writer.blocked.find(c);
    if (blocked != disk.writer.blocked.end()) blocked->second = disk.next_generation;
}

}  // namespace

void WorldDiskDeleter::operator()(WorldDisk *disk) const {
    // Nothing may leave a destructor; a test's double of the seam throws to cut a run short.
    try {
        stop_read_ahead(*disk);
        stop_writer_thread(*disk);
        release_lock(*disk);
    } catch (...) {
    }
    delete disk;
}

void set_writer_mode(WriterMode mode) { next_mode = mode; }

bool disk_on_callers_thread(const WorldDisk &disk) { return disk.mode == WriterMode::ON_COMMIT; }

void disk_new_frame(WorldDisk &disk) {
    disk.wait_left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(FRAME_WAIT_SECONDS));
}

bool wait_in_budget(WorldDisk &disk, std::condition_variable &cv,
                    std::unique_lock<std::mutex> &lock, const std::function<bool()> &done) {
    if (done()) return true;
    if (disk.wait_left <= std::chrono::nanoseconds::zero()) return false;
    // The real clock: the budget is the frame's, whatever clock the layer is given.
    const auto start = std::chrono::steady_clock::now();
    const bool ok = cv.wait_for(lock, disk.wait_left, done);
    disk.wait_left -= std::chrono::steady_clock::now() - start;
    return ok;
}

void disk_start(WorldDisk &disk, const std::vector<std::string> &made_dirs) {
    Writer &w = disk.writer;
    {
        const std::lock_guard lock(w.mu);
        w.start_asked = true;
        w.start_dirs = made_dirs;
    }
    if (disk.mode == WriterMode::ON_COMMIT) return run_start_job(disk);
    start_writer_thread(disk);
    w.wake.notify_one();
}

bool disk_start_answer(WorldDisk &disk, DiskStart &out) {
    Writer &w = disk.writer;
    std::unique_lock lock(w.mu);
    if (!w.start_asked) return true;
    if (!wait_in_budget(disk, w.idle, lock, [&] { return w.start_answered; })) return false;
    out = w.start_answer;
    return true;
}

DiskHandle disk_open(const std::string &world_dir, ChunkGenerator generate) {
    DiskHandle disk(new WorldDisk);
    disk->world_dir = world_dir;
    disk->chunks_dir = chunks_dir(world_dir);
    disk->generate = generate;
    disk->mode = next_mode;
    disk_new_frame(*disk);  // start-up's own budget
    start_read_ahead(*disk);
    return disk;
}

void disk_save(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image) {
    const ChunkCoord c{x, y};
    forget_read_ahead(disk, c);
    const std::uint64_t generation = ++disk.next_generation;
    const auto unsaveable = disk.ledger.unsaveable.find(c);
    if (unsaveable != disk.ledger.unsaveable.end()) {
        unsaveable->second.current = image;  // its file is never written
        unsaveable->second.generation = generation;
        return;
    }
    // The newer image supersedes a failed one at once: a retry can only ever write it.
    if (const auto unsaved = disk.ledger.unsaved.find(c); unsaved != disk.ledger.unsaved.end()) {
        unsaved->second.image = image;
        unsaved->second.generation = generation;
    }
    SaveJob job = save_job(c, image, generation);
    job.watch_seq = read_ahead_watch_seq(disk);
    merge_job(disk.staged, std::move(job));
}

void disk_drop(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image) {
    forget_read_ahead(disk, {x, y});
    const auto unsaveable = disk.ledger.unsaveable.find({x, y});
    if (unsaveable == disk.ledger.unsaveable.end()) return disk_save(disk, x, y, image);
    // An unchanged copy loses nothing: dropped, so a passing error heals at the next load.
    if (unsaveable->second.loaded == image) {
        forget_unsaveable(disk, {x, y});
    } else {
        unsaveable->second.current = image;
        unsaveable->second.generation = ++disk.next_generation;
    }
}

void disk_set_aside(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image,
                    const std::string &why) {
    forget_read_ahead(disk, {x, y});
    SaveJob job = save_job({x, y}, image, ++disk.next_generation);
    job.set_aside = true;
    job.why = why;
    job.loaded = std::make_shared<const ChunkBytes>(image);
    merge_job(disk.staged, std::move(job));
}

void disk_play_unsaved(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image,
                       const std::string &reason) {
    forget_read_ahead(disk, {x, y});
    disk.ledger.unsaved.erase({x, y});
    disk.ledger.unsaveable.insert_or_assign(ChunkCoord{x, y},
                                            UnsaveableChunk{.loaded = image,
                                                            .current = image,
                                                            .reason = reason,
                                                            .order = disk.ledger.next_order++,
                                                            .generation = ++disk.next_generation});
}

bool disk_held_image(const WorldDisk &disk, ChunkCoord coord, ChunkBytes &out) {
    return newest_image(disk, coord, out);
}

void disk_commit(WorldDisk &disk) {
    if (disk.batch_depth > 0) return;
    if (disk.staged.empty() && disk.ledger.unsaved.empty()) return;
    hand_to_writer(disk, true);
}

void disk_begin_batch(WorldDisk &disk) { ++disk.batch_depth; }

void disk_end_batch(WorldDisk &disk) {
    if (disk.batch_depth > 0) --disk.batch_depth;
    disk_commit(disk);
}

void disk_poll(WorldDisk &disk, float frame_time) {
    disk_new_frame(disk);
    collect_done(disk);
    refresh_read_ahead(disk);
    if (!disk.staged.empty()) disk_commit(disk);
    Ledger &ledger = disk.ledger;
    if (ledger.unsaved.empty()) {
        ledger.retry_clock = 0;
        return;
    }
    ledger.retry_clock += frame_time;
    if (ledger.retry_clock < RETRY_SECONDS) return;
    ledger.retry_clock = 0;
    hand_to_writer(disk, true);
}

void disk_wait(WorldDisk &disk) {
    hand_to_writer(disk, false);
    drain_writer(disk);
}

int disk_save_now(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image) {
    const int dir = save_dir_fd(disk);
    if (dir < 0) return errno;
    const WriteResult r = write_chunk_image(dir, x, y, image);
    if (r.err != 0 || !r.renamed) return r.err;
    return sync_fd(dir);
}

DiskSummary disk_summary(const WorldDisk &disk) {
    DiskSummary s;
    const Ledger &ledger = disk.ledger;
    s.unsaved_chunks = ledger.unsaved.size();
    s.unsaveable_chunks = ledger.unsaveable.size();
    std::uint64_t first = UINT64_MAX;
    for (const auto &[c, u] : ledger.unsaved)
        if (u.order < first) first = u.order, s.first_reason = u.reason;
    for (const auto &[c, u] : ledger.unsaveable)
        if (u.order < first) first = u.order, s.first_reason = u.reason;

    const DiskClock::time_point now = disk_now();
    DiskClock::time_point oldest = DiskClock::time_point::max();
    const auto note = [&](const std::vector<SaveJob> &jobs) {
        s.waiting_chunks += jobs.size();
        for (const SaveJob &job : jobs) oldest = std::min(oldest, job.queued);
    };
    note(disk.staged);
    {
        const std::lock_guard lock(disk.writer.mu);
        note(disk.writer.queue);
        note(disk.writer.batch);
        s.starting = disk.writer.start_asked && !disk.writer.start_done;
    }
    if (s.waiting_chunks > 0)
        s.waited_seconds = std::chrono::duration<double>(now - oldest).count();
    read_ahead_summary(disk, s);
    return s;
}

std::vector<ChunkCoord> disk_unsaved_chunks(const WorldDisk &disk) {
    std::vector<ChunkCoord> coords;
    for (const auto &[c, u] : disk.ledger.unsaved) coords.push_back(c);
    for (const auto &[c, u] : disk.ledger.unsaveable) coords.push_back(c);
    return coords;
}

std::vector<LostChunk> disk_finish(WorldDisk &disk) {
    // The game's quit taken at once: the same steps, waiting for the writer between polls.
    DiskFinish finish = disk_begin_finish(disk);
    while (!finish.done) {
        drain_writer(disk);
        disk_finish_poll(disk, finish);
    }
    return disk_end_finish(disk);
}
