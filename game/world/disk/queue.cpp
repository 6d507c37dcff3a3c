// The writer: takes committed saves off the queue in batches and makes them durable, on a
// thread of its own beside the frame loop or, for tests, on the committing thread.
#include <cerrno>
#include <cstring>

#include "log/error_text.h"
#include "log/messages.h"
#include "world/disk/disk_local.h"
#include "world/paths.h"

namespace {

// Under the writer's lock: the start job is asked for and not yet run.
bool start_due(const Writer &w) { return w.start_asked && !w.start_answered; }
bool cleanup_due(const Writer &w) { return w.cleanup_asked && !w.cleanup_done; }

void writer_main(WorldDisk *disk) {
    Writer &w = disk->writer;
    for (;;) {
        bool start = false, cleanup = false;
        {
            std::unique_lock lock(w.mu);
            while (!w.stop && w.queue.empty() && !start_due(w) && !cleanup_due(w)) {
                if (writer_turn != nullptr) writer_turn(WriterTurn::IDLE);
                w.wake.wait(lock);
            }
            start = start_due(w);
            cleanup = !start && cleanup_due(w);
            if (!start && !cleanup && w.queue.empty()) break;  // stopping, nothing left to do
        }
        if (start) {
            run_start_job(*disk);  // before any batch: the lock and the directories first
        } else if (cleanup) {
            remove_litter(*disk);
        } else {
            if (writer_turn != nullptr) writer_turn(WriterTurn::TAKE);
            run_writer_batch(*disk);
        }
    }
    // The lock goes with the writer, so the frame thread never has to let go of it itself.
    release_lock(*disk);
}

// Whether the writer may write the job now; if so, notes its generation as begun. A job
// refused here is reported, never written.
bool may_write(Writer &w, const SaveJob &job, SaveDone &d) {
    const std::lock_guard lock(w.mu);
    if (is_blocked(w, job)) {
        d.refused = true;
        return false;
    }
    std::uint64_t &newest = w.written[job.coord];
    if (job.generation < newest) {
        d.stale = true;
        return false;
    }
    newest = job.generation;
    return true;
}

// True when `jobs` hold an image of the chunk at least as new as `generation`.
bool holds(const std::vector<SaveJob> &jobs, ChunkCoord c, std::uint64_t generation) {
    const SaveJob *job = find_job(jobs, c);
    return job != nullptr && job->generation >= generation;
}

bool holds(const std::vector<SaveDone> &done, ChunkCoord c, std::uint64_t generation) {
    for (const SaveDone &d : done)
        if (d.job.coord == c && d.job.generation >= generation) return true;
    return false;
}

}  // namespace

namespace {

// Takes what is queued as the batch under way. False when nothing is.
bool take_batch(Writer &w) {
    const std::lock_guard lock(w.mu);
    if (w.queue.empty()) return false;
    w.batch.swap(w.queue);
    w.busy = true;
    return true;
}

// The directory a batch's calls are made relative to, or why there is none.
struct BatchDir {
    int fd = -1;
    int err = 0;           // when fd is -1
    bool refused = false;  // the start found no lock: nothing is written
};

BatchDir batch_dir(WorldDisk &disk) {
    BatchDir dir;
    {
        const std::lock_guard lock(disk.writer.mu);
        dir.refused = disk.writer.refuse_err != 0;
    }
    if (dir.refused) return dir;
    dir.fd = save_dir_fd(disk);
    dir.err = dir.fd < 0 ? errno : 0;
    return dir;
}

// Moves the damaged thing at the job's path aside. False, with the chunk's writes blocked,
// when it could not move.
bool set_aside(Writer &w, int dir, const SaveJob &job, SaveDone &d) {
    d.aside = move_aside(dir, chunk_file_name(job.coord.x, job.coord.y));
    const std::lock_guard lock(w.mu);
    if (d.aside.empty()) {
        d.aside_err = errno;
        w.blocked[job.coord] = UINT64_MAX;
        return false;
    }
    w.blocked.erase(job.coord);
    return true;
}

void write_image(Writer &w, int dir, const SaveJob &job, SaveDone &d) {
    const WriteResult r = write_chunk_image(dir, job.coord.x, job.coord.y, job.image);
    d.err = r.err;
    d.why = r.why;
    d.in_place = r.in_place;
    d.torn = r.torn;
    d.renamed = r.renamed;
    if (r.litter.empty()) return;
    const std::lock_guard lock(w.mu);
    w.litter.push_back(r.litter);
}

// One job of the batch, its outcome in `d`; `moved` when the world had left its path.
void write_job(WorldDisk &disk, const BatchDir &dir, const SaveJob &job, SaveDone &d, bool &moved) {
    Writer &w = disk.writer;
    if (dir.refused) {
        d.refused = true;  // the world is another game's, or not there: start-up ends it
        return;
    }
    if (!may_write(w, job, d)) return;
    if (dir.fd < 0) {
        d.err = dir.err;
        return;
    }
    // Before each job: the world may be renamed at any moment, and another game's world put
    // at its path. Every call below is relative to `dir`, so nothing of another directory is
    // touched even when that happens part-way through a job.
    if (const int err = locked_dir_moved(disk, dir.fd); err != 0) {
        d.err = err;
        if (err == ESTALE) d.why = WORLD_MOVED;
        moved = true;
        return;
    }
    if (job.set_aside && !set_aside(w, dir.fd, job, d)) return;
    write_image(w, dir.fd, job, d);
}

// Whether a failed job loses anything: loading the chunk again would give its image back.
void judge_loss(WorldDisk &disk, const BatchDir &dir, const SaveJob &job, SaveDone &d, bool moved,
                int sync_err) {
    if (d.renamed && sync_err != 0) {
        d.err = sync_err;
        d.lost = true;  // the file may hold the image, but its name is not durable
    } else if (d.err != 0 && (moved || dir.fd < 0)) {
        d.lost = !generated_again(disk, job.coord, job.image);
    } else if (d.err != 0) {
        d.lost = !disk_gives_back(disk, dir.fd, job.coord, job.image);
    }
}

void post_results(Writer &w, std::vector<SaveDone> &results) {
    const std::lock_guard lock(w.mu);
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].job = std::move(w.batch[i]);
        w.done.push_back(std::move(results[i]));
    }
    w.batch.clear();
    w.busy = false;
    w.idle.notify_all();
}

}  // namespace

bool run_writer_batch(WorldDisk &disk) {
    Writer &w = disk.writer;
    if (!take_batch(w)) return false;
    // The batch's images stay readable to the frame thread until the results are posted.
    std::vector<SaveDone> results(w.batch.size());  // each takes its job at the end
    std::vector<char> moved(w.batch.size(), 0);
    const BatchDir dir = batch_dir(disk);
    bool renamed = false;
    for (std::size_t i = 0; i < w.batch.size(); ++i) {
        bool m = false;
        write_job(disk, dir, w.batch[i], results[i], m);
        moved[i] = m;
        renamed = renamed || results[i].renamed;
    }
    // One fsync of the directory the renames went into makes all of them durable; until it
    // has, none of them counts, so the results are posted only after it.
    const int sync_err = renamed ? sync_fd(dir.fd) : 0;
    for (std::size_t i = 0; i < results.size(); ++i)
        judge_loss(disk, dir, w.batch[i], results[i], moved[i] != 0, sync_err);
    post_results(w, results);
    return true;
}

void remove_litter(WorldDisk &disk) {
    Writer &w = disk.writer;
    std::vector<std::string> litter;
    {
        const std::lock_guard lock(w.mu);
        litter.swap(w.litter);
    }
    // Temporaries whose unlink failed during play get one more try, in the directory they
    // were made in.
    for (const std::string &temp : litter)
        if (io::unlink(save_dir_fd(disk), temp) != 0 && errno != ENOENT)
            post_message("Cannot remove temporary file %s: %s\n",
                         join_path(disk.chunks_dir, temp).c_str(), error_text(errno).c_str());
    {
        const std::lock_guard lock(w.mu);
        w.cleanup_done = true;
    }
    w.idle.notify_all();
}

void start_writer_thread(WorldDisk &disk) {
    if (disk.writer.thread.joinable()) return;
    disk.writer.stop = false;
    disk.writer.thread = std::thread(writer_main, &disk);
}

void stop_writer_thread(WorldDisk &disk) {
    Writer &w = disk.writer;
    if (!w.thread.joinable()) return;
    {
        const std::lock_guard lock(w.mu);
        w.stop = true;
    }
    w.wake.notify_all();
    w.thread.join();
}

void hand_to_writer(WorldDisk &disk, bool retry_failed) {
    Writer &w = disk.writer;
    {
        const std::lock_guard lock(w.mu);
        for (SaveJob &job : disk.staged) merge_job(w.queue, std::move(job));
        disk.staged.clear();
        if (retry_failed) {
            // The ledger holds the newest image handed over for each failed chunk. It needs no
            // retry while an image at least as new is queued, under way, or finished and not
            // yet collected (that result settles the chunk).
            for (const auto &[coord, unsaved] : disk.ledger.unsaved) {
                const std::uint64_t g = unsaved.generation;
                if (holds(w.queue, coord, g) || holds(w.batch, coord, g) || holds(w.done, coord, g))
                    continue;
                merge_job(w.queue, save_job(coord, unsaved.image, g));
            }
        }
        if (w.queue.empty()) return;
    }
    if (disk.mode == WriterMode::THREAD) {
        start_writer_thread(disk);
        w.wake.notify_one();
        return;
    }
    run_writer_batch(disk);
    collect_done(disk);
}

void drain_writer(WorldDisk &disk) {
    Writer &w = disk.writer;
    if (disk.mode == WriterMode::THREAD && w.thread.joinable()) {
        std::unique_lock lock(w.mu);
        w.idle.wait(lock, [&] {
            return w.queue.empty() && !w.busy && !start_due(w) && !cleanup_due(w) &&
                   (!w.start_asked || w.start_done);
        });
    } else {
        while (run_writer_batch(disk)) {
        }
    }
    collect_done(disk);
}
