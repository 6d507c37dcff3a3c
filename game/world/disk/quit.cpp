// Quitting without waiting: the finish of disk_finish taken one frame at a time, and the
// abandon of a finish that the player will not wait for.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_set>

#include "log/error_text.h"
#include "log/messages.h"
#include "world/disk/disk_local.h"
#include "world/paths.h"

namespace {

constexpr const char *BEING_WRITTEN = "still being written";
constexpr const char *WAITING = "waiting to be written";

// Nothing queued, staged or being written. Under the writer's lock, so that once it holds
// the writer posts nothing more until it is given work.
bool writer_idle(const WorldDisk &disk) {
    if (!disk.staged.empty()) return false;
    const std::lock_guard lock(disk.writer.mu);
    return disk.writer.queue.empty() && !disk.writer.busy;
}

// What the ledger holds as lost, by path; a failure's own reason is kept over "waiting".
void add_ledger(const WorldDisk &disk, std::map<std::string, std::string> &lost) {
    for (const auto &[c, u] : disk.ledger.unsaved) lost[chunk_path_of(disk, c)] = u.reason;
    for (const auto &[c, u] : disk.ledger.unsaveable)
        if (u.current != u.loaded) lost[chunk_path_of(disk, c)] = u.reason;
}

std::vector<LostChunk> sorted(const std::map<std::string, std::string> &lost) {
    std::vector<LostChunk> out;
    for (const auto &[path, reason] : lost) out.push_back({path, reason});
    return out;
}

// Hands the writer its last job, the litter's unlinks, when there is litter. True when it is
// finished already (nothing to do, or run at once with ON_COMMIT).
bool ask_cleanup(WorldDisk &disk) {
    Writer &w = disk.writer;
    {
        const std::lock_guard lock(w.mu);
        if (w.litter.empty()) {
            w.cleanup_done = true;
            return true;
        }
        w.cleanup_asked = true;
        w.cleanup_done = false;
    }
    if (disk.mode == WriterMode::THREAD && w.thread.joinable()) {
        w.wake.notify_one();
        return false;
    }
    remove_litter(disk);
    return true;
}

bool cleanup_finished(const WorldDisk &disk) {
    const std::lock_guard lock(disk.writer.mu);
    return disk.writer.cleanup_done || !disk.writer.cleanup_asked;
}

}  // namespace

DiskFinish disk_begin_finish(WorldDisk &disk) {
    DiskFinish finish;
    finish.begun = true;
    stop_read_ahead(disk);  // nothing more is loaded: quit waits for no read
    hand_to_writer(disk, false);
    disk_finish_poll(disk, finish);
    return finish;
}

void disk_finish_poll(WorldDisk &disk, DiskFinish &finish) {
    if (!finish.begun || finish.done) return;
    if (!disk.staged.empty()) hand_to_writer(disk, false);
    // Idle first, then collect: whatever the writer finished before it went idle is counted.
    const bool idle = writer_idle(disk);
    collect_done(disk);
    if (!idle) return;
    if (!finish.last_try) {
        finish.last_try = true;
        if (!disk.ledger.unsaved.empty()) {
            hand_to_writer(disk, true);
            const bool retried = writer_idle(disk);  // at once with ON_COMMIT
            collect_done(disk);
            if (!retried) return;
        }
    }
    if (!finish.cleanup) {
        finish.cleanup = true;
        if (!ask_cleanup(disk)) return;
    }
    if (!cleanup_finished(disk)) return;
    finish.done = true;
}

std::size_t disk_not_durable(const WorldDisk &disk) {
    // A chunk can be queued behind its own save under way, and failed as well: counted once.
    std::unordered_set<ChunkCoord, ChunkCoordHash> chunks;
    for (const SaveJob &job : disk.staged) chunks.insert(job.coord);
    {
        const std::lock_guard lock(disk.writer.mu);
        for (const SaveJob &job : disk.writer.queue) chunks.insert(job.coord);
        for (const SaveJob &job : disk.writer.batch) chunks.insert(job.coord);
    }
    for (const auto &[c, u] : disk.ledger.unsaved) chunks.insert(c);
    return chunks.size();
}

std::vector<LostChunk> disk_end_finish(WorldDisk &disk) {
    // The writer has nothing left: it lets go of the lock and ends at once.
    stop_writer_thread(disk);
    collect_done(disk);
    std::map<std::string, std::string> lost;
    add_ledger(disk, lost);
    return sorted(lost);
}

std::vector<LostChunk> disk_abandon(WorldDisk &disk) {
    collect_done(disk);
    std::map<std::string, std::string> lost;
    // A chunk's first save, as generated, loses nothing: it is generated again. Only the
    // generator runs here; no file is read, since the disk may not answer. A chunk with a file
    // is not generated again: the file may hold anything.
    const auto note = [&](const std::vector<SaveJob> &jobs, const char *why) {
        for (const SaveJob &job : jobs)
            if (disk.files_seen.contains(job.coord) || !generated_again(disk, job.coord, job.image))
                lost[chunk_path_of(disk, job.coord)] = why;
    };
    note(disk.staged, WAITING);
    {
        const std::lock_guard lock(disk.writer.mu);
        note(disk.writer.queue, WAITING);
        note(disk.writer.batch, BEING_WRITTEN);
    }
    // A failed save waiting for its retry: its failure says more than "waiting".
    add_ledger(disk, lost);
    return sorted(lost);
}
