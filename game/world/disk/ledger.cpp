// The frame thread's side of saving: what the writer finished, counted into the ledger of
// chunks whose newest image is on no disk, with a line on stderr for each new failure.
#include <cstdio>
#include <cstring>

#include "log/messages.h"
#include "world/disk/disk_local.h"
#include "world/paths.h"

namespace {

std::string path_of(const WorldDisk &disk, ChunkCoord c) {
    return join_path(disk.chunks_dir, chunk_file_name(c.x, c.y));
}

// The set-aside of a damaged file failed: the chunk is played from memory, its file never
// written. Newer images staged since then stay with the ledger, not the writer.
void play_from_memory(WorldDisk &disk, const SaveDone &d) {
    const ChunkCoord c = d.job.coord;
    const std::string reason = std::strerror(d.aside_err);
    post_message(
        "Chunk file %s is damaged (%s) and cannot be moved aside (%s); playing the "
        "chunk without saving it\n",
        path_of(disk, c).c_str(), d.job.why.c_str(), reason.c_str());
    UnsaveableChunk chunk{.loaded = *d.job.loaded,
                          .current = d.job.image,
                          .reason = reason,
                          .order = disk.ledger.next_order++};
    for (auto it = disk.staged.begin(); it != disk.staged.end(); ++it) {
        if (it->coord != c) continue;
        chunk.current = it->image;
        disk.staged.erase(it);
        break;
    }
    disk.ledger.unsaved.erase(c);
    disk.ledger.unsaveable.insert_or_assign(c, std::move(chunk));
}

void count(WorldDisk &disk, SaveDone &d) {
    Ledger &ledger = disk.ledger;
    const ChunkCoord c = d.job.coord;
    if (d.job.set_aside) {
        if (d.aside.empty()) return play_from_memory(disk, d);
        post_message("Chunk file %s is damaged (%s); moved it to %s\n", path_of(disk, c).c_str(),
                     d.job.why.c_str(), d.aside.c_str());
    }
    if (d.refused) {
        const auto found = ledger.unsaveable.find(c);
        if (found != ledger.unsaveable.end()) found->second.current = d.job.image;
        return;
    }
    if (d.err == 0) {
        if (d.in_place && !ledger.saving_in_place) {
            ledger.saving_in_place = true;
            post_message("No space for a temporary file in %s; saving chunk files in place\n",
                         disk.chunks_dir.c_str());
        }
        ledger.failing.erase(c);
        ledger.unsaved.erase(c);
        return;
    }
    const std::string reason = d.why.empty() ? std::strerror(d.err) : d.why;
    if (ledger.failing.insert(c).second)
        post_message("Cannot save chunk file %s: %s; keeping the chunk in memory\n",
                     path_of(disk, c).c_str(), reason.c_str());
    if (d.torn)
        post_message(
            "Chunk file %s may hold a mix of old and new tile records: an in-place "
            "save failed and could not be undone\n",
            path_of(disk, c).c_str());
    // A copy that loading again would give back loses nothing: reported, but not counted.
    if (!d.lost) {
        ledger.unsaved.erase(c);
        return;
    }
    const auto had = ledger.unsaved.find(c);
    const std::uint64_t order =
        had != ledger.unsaved.end() ? had->second.order : ledger.next_order++;
    ledger.unsaved.insert_or_assign(
        c, UnsavedChunk{.image = std::move(d.job.image), .reason = reason, .order = order});
}

}  // namespace

bool collect_done(WorldDisk &disk, const ChunkCoord *ask, ChunkBytes *out) {
    std::vector<SaveDone> done;
    bool found = false;
    {
        Writer &w = disk.writer;
        const std::lock_guard lock(w.mu);
        done.swap(w.done);
        // Under the same lock as the collection: a job not found here has been counted below.
        if (ask != nullptr) {
            const SaveJob *job = find_job(w.queue, *ask);
            if (job == nullptr) job = find_job(w.batch, *ask);
            if (job != nullptr) {
                *out = job->image;
                found = true;
            }
        }
    }
    for (SaveDone &d : done) count(disk, d);
    return found;
}
