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

void forget_unsaveable(WorldDisk &disk, ChunkCoord c) {
    disk.ledger.unsaveable.erase(c);
    const std::lock_guard lock(disk.writer.mu);
    disk.writer.refused.erase(c);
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

DiskHandle disk_open(const std::string &world_dir) {
    DiskHandle disk(new WorldDisk);
    disk->world_dir = world_dir;
    disk->chunks_dir = chunks_dir(world_dir);
    disk->mode = next_mode;
    start_read_ahead(*disk);
    return disk;
}

void disk_save(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image) {
    const ChunkCoord c{x, y};
    forget_read_ahead(disk, c);
    const auto unsaveable = disk.ledger.unsaveable.find(c);
    if (unsaveable != disk.ledger.unsaveable.end()) {
        unsaveable->second.current = image;  // its file is never written
        return;
    }
    merge_job(disk.staged, save_job(c, image));
}

void disk_drop(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image) {
    forget_read_ahead(disk, {x, y});
    const auto unsaveable = disk.ledger.unsaveable.find({x, y});
    if (unsaveable == disk.ledger.unsaveable.end()) return disk_save(disk, x, y, image);
    // An unchanged copy loses nothing: dropped, so a passing error heals at the next load.
    if (unsaveable->second.loaded == image)
        forget_unsaveable(disk, {x, y});
    else
        unsaveable->second.current = image;
}

void disk_set_aside(WorldDisk &disk, std::int64_t x, std::int64_t y, const ChunkBytes &image,
                    const std::string &why) {
    forget_read_ahead(disk, {x, y});
    SaveJob job = save_job({x, y}, image);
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
                                                            .order = disk.ledger.next_order++});
}

bool disk_held_image(WorldDisk &disk, ChunkCoord coord, ChunkBytes &out) {
    if (const SaveJob *job = find_job(disk.staged, coord)) {
        out = job->image;
        return true;
    }
    if (collect_done(disk, &coord, &out)) return true;
    const Ledger &ledger = disk.ledger;
    if (const auto u = ledger.unsaved.find(coord); u != ledger.unsaved.end()) {
        out = u->second.image;
        return true;
    }
    if (const auto u = ledger.unsaveable.find(coord); u != ledger.unsaveable.end()) {
        out = u->second.current;
        return true;
    }
    return false;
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
    collect_done(disk, nullptr, nullptr);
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
    const WriteResult r = write_chunk_image(disk.chunks_dir, x, y, image);
    if (r.err != 0 || !r.renamed) return r.err;
    return sync_dir(disk.chunks_dir);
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
    }
    if (s.waiting_chunks > 0)
        s.waited_seconds = std::chrono::duration<double>(DiskClock::now() - oldest).count();
    return s;
}

std::vector<ChunkCoord> disk_unsaved_chunks(const WorldDisk &disk) {
    std::vector<ChunkCoord> coords;
    for (const auto &[c, u] : disk.ledger.unsaved) coords.push_back(c);
    for (const auto &[c, u] : disk.ledger.unsaveable) coords.push_back(c);
    return coords;
}

std::vector<LostChunk> disk_finish(WorldDisk &disk) {
    stop_read_ahead(disk);  // nothing more is loaded: quit waits for no read
    disk_wait(disk);
    if (!disk.ledger.unsaved.empty()) {  // the last try
        hand_to_writer(disk, true);
        drain_writer(disk);
    }
    stop_writer_thread(disk);

    // Temporaries whose unlink failed during play get one more try.
    for (const std::string &temp : disk.writer.litter)
        if (fs.unlink(temp.c_str()) != 0 && errno != ENOENT)
            post_message("Cannot remove temporary file %s: %s\n", temp.c_str(),
                         std::strerror(errno));
    disk.writer.litter.clear();

    std::vector<LostChunk> lost;
    const auto path = [&](ChunkCoord c) {
        return join_path(disk.chunks_dir, chunk_file_name(c.x, c.y));
    };
    for (const auto &[c, u] : disk.ledger.unsaved) lost.push_back({path(c), u.reason});
    for (const auto &[c, u] : disk.ledger.unsaveable)
        if (u.current != u.loaded) lost.push_back({path(c), u.reason});
    std::sort(lost.begin(), lost.end(),
              [](const LostChunk &a, const LostChunk &b) { return a.path < b.path; });
    return lost;
}
