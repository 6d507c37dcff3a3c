// The writer: takes committed saves off the queue in batches and makes them durable, on a
// thread of its own beside the frame loop or, for tests, on the committing thread.
#include <cerrno>

#include "world/disk/disk_local.h"
#include "world/paths.h"

namespace {

bool refused(Writer &w, ChunkCoord coord) {
    const std::lock_guard lock(w.mu);
    return w.refused.contains(coord);
}

// The newest queued image of a chunk whose file turned out not to be writable: taken off the
// queue, so nothing is ever written over that file.
// Returns its image, or nullptr when there was none.
std::unique_ptr<ChunkBytes> withdraw(Writer &w, ChunkCoord coord) {
    const std::lock_guard lock(w.mu);
    w.refused.insert(coord);
    for (auto it = w.queue.begin(); it != w.queue.end(); ++it) {
        if (it->coord != coord) continue;
        auto image = std::make_unique<ChunkBytes>(it->image);
        w.queue.erase(it);
        return image;
    }
    return nullptr;
}

void writer_main(WorldDisk *disk) {
    Writer &w = disk->writer;
    for (;;) {
        {
            std::unique_lock lock(w.mu);
            w.wake.wait(lock, [&] { return w.stop || !w.queue.empty(); });
            if (w.queue.empty()) return;  // stopping, and nothing left to write
        }
        run_writer_batch(*disk);
    }
}

}  // namespace

bool run_writer_batch(WorldDisk &disk) {
    Writer &w = disk.writer;
    {
        const std::lock_guard lock(w.mu);
        if (w.queue.empty()) return false;
        w.batch.swap(w.queue);
        w.busy = true;
    }
    // The batch's images stay readable to the frame thread until the results are posted.
    std::vector<SaveDone> results(w.batch.size());  // each takes its job at the end
    std::vector<std::unique_ptr<ChunkBytes>> newer(w.batch.size());
    bool renamed = false;
    // Never a save into a directory this game does not hold: another game's world may be at
    // the path now.
    const int moved = locked_dir_moved(disk);
    for (std::size_t i = 0; i < w.batch.size(); ++i) {
        const SaveJob &job = w.batch[i];
        SaveDone &d = results[i];
        if (refused(w, job.coord)) {
            d.refused = true;
            continue;
        }
        if (moved != 0) {
            d.err = moved;
            if (moved == ESTALE) d.why = WORLD_MOVED;
            d.lost = !generated_again(job.coord, job.image);
            continue;
        }
        if (job.set_aside) {
            d.aside =
                move_aside(join_path(disk.chunks_dir, chunk_file_name(job.coord.x, job.coord.y)));
            if (d.aside.empty()) {
                d.aside_err = errno;
                newer[i] = withdraw(w, job.coord);
                continue;
            }
        }
        const WriteResult r =
            write_chunk_image(disk.chunks_dir, job.coord.x, job.coord.y, job.image);
        d.err = r.err;
        d.why = r.why;
        d.in_place = r.in_place;
        d.torn = r.torn;
        d.renamed = r.renamed;
        if (!r.litter.empty()) w.litter.push_back(r.litter);
        renamed = renamed || r.renamed;
    }
    // One fsync makes every rename of the batch durable; until it has, none of them counts.
    const int dir_err = renamed ? sync_dir(disk.chunks_dir) : 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        SaveDone &d = results[i];
        if (d.renamed && dir_err != 0) {
            d.err = dir_err;
            d.lost = true;  // the file may hold the image, but its name is not durable
        } else if (d.err != 0 && moved == 0) {
            d.lost = !disk_gives_back(disk.chunks_dir, w.batch[i].coord, w.batch[i].image);
        }
    }

    const std::lock_guard lock(w.mu);
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].job = std::move(w.batch[i]);
        if (newer[i]) results[i].job.image = *newer[i];
        w.done.push_back(std::move(results[i]));
    }
    w.batch.clear();
    w.busy = false;
    w.idle.notify_all();
    return true;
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
            // A chunk with a newer image queued or under way needs no retry of an older one.
            for (const auto &[coord, unsaved] : disk.ledger.unsaved)
                if (!find_job(w.queue, coord) && !find_job(w.batch, coord))
                    w.queue.push_back(save_job(coord, unsaved.image));
        }
        if (w.queue.empty()) return;
    }
    if (disk.mode == WriterMode::THREAD) {
        start_writer_thread(disk);
        w.wake.notify_one();
        return;
    }
    run_writer_batch(disk);
    collect_done(disk, nullptr, nullptr);
}

void drain_writer(WorldDisk &disk) {
    Writer &w = disk.writer;
    if (disk.mode == WriterMode::THREAD && w.thread.joinable()) {
        std::unique_lock lock(w.mu);
        w.idle.wait(lock, [&] { return w.queue.empty() && !w.busy; });
    } else {
        while (run_writer_batch(disk)) {
        }
    }
    collect_done(disk, nullptr, nullptr);
}
