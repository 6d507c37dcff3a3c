// The frame thread's side of saving: what the writer finished, counted into the ledger of
// chunks whose newest image is on no disk, with a line on stderr for each new failure; and
// the one answer to what the newest image of a chunk is.
#include <cstdio>
#include <cstring>

#include "log/error_text.h"
#include "log/messages.h"
#include "world/disk/disk_local.h"
#include "world/paths.h"

namespace {

// The set-aside of a damaged file failed: the chunk is played from memory, its file never
// written. Newer images staged since then stay with the ledger, not the writer; newer ones
// already handed over come back refused.
void play_from_memory(WorldDisk &disk, const SaveDone &d) {
    const ChunkCoord c = d.job.coord;
    const std::string reason = error_text(d.aside_err);
    post_message(
        "Chunk file %s is damaged (%s) and cannot be moved aside (%s); playing the "
        "chunk without saving it\n",
        chunk_path_of(disk, c).c_str(), d.job.why.c_str(), reason.c_str());
    UnsaveableChunk chunk{.loaded = *d.job.loaded,
                          .current = d.job.image,
                          .reason = reason,
                          .order = disk.ledger.next_order++,
                          .generation = d.job.generation};
    for (auto it = disk.staged.begin(); it != disk.staged.end(); ++it) {
        if (it->coord != c) continue;
        if (it->generation > chunk.generation) {
            chunk.current = it->image;
            chunk.generation = it->generation;
        }
        disk.staged.erase(it);
        break;
    }
    disk.ledger.unsaved.erase(c);
    disk.ledger.unsaveable.insert_or_assign(c, std::move(chunk));
}

// The set-aside's outcome, said. False when the thing could not move: the chunk is played
// from memory.
bool count_set_aside(WorldDisk &disk, const SaveDone &d) {
    if (d.aside.empty()) {
        play_from_memory(disk, d);
        return false;
    }
    post_message("Chunk file %s is damaged (%s); moved it to %s\n",
                 chunk_path_of(disk, d.job.coord).c_str(), d.job.why.c_str(),
                 join_path(disk.chunks_dir, d.aside).c_str());
    return true;
}

// Never written: a newer refused image is the newest of a chunk played from memory.
void count_refused(Ledger &ledger, const SaveDone &d) {
    const auto found = ledger.unsaveable.find(d.job.coord);
    if (found == ledger.unsaveable.end() || d.job.generation <= found->second.generation) return;
    found->second.current = d.job.image;
    found->second.generation = d.job.generation;
}

void count_saved(WorldDisk &disk, const SaveDone &d) {
    Ledger &ledger = disk.ledger;
    if (d.in_place && !ledger.saving_in_place) {
        ledger.saving_in_place = true;
        post_message("No space for a temporary file in %s; saving chunk files in place\n",
                     disk.chunks_dir.c_str());
    }
    ledger.failing.erase(d.job.coord);
    ledger.unsaved.erase(d.job.coord);
}

// Each streak of failures is said once, and a torn file every time.
void say_failure(WorldDisk &disk, const SaveDone &d, const std::string &reason) {
    const std::string path = chunk_path_of(disk, d.job.coord);
    if (disk.ledger.failing.insert(d.job.coord).second)
        post_message("Cannot save chunk file %s: %s; keeping the chunk in memory\n", path.c_str(),
                     reason.c_str());
    if (d.torn)
        post_message(
            "Chunk file %s may hold a mix of old and new tile records: an in-place "
            "save failed and could not be undone\n",
            path.c_str());
}

void count_failed(WorldDisk &disk, SaveDone &d) {
    Ledger &ledger = disk.ledger;
    const ChunkCoord c = d.job.coord;
    const std::string reason = d.why.empty() ? error_text(d.err) : d.why;
    say_failure(disk, d, reason);
    const auto had = ledger.unsaved.find(c);
    // A copy that loading again would give back loses nothing: reported, but not counted.
    if (!d.lost) {
        if (had != ledger.unsaved.end()) ledger.unsaved.erase(had);
        return;
    }
    const std::uint64_t order =
        had != ledger.unsaved.end() ? had->second.order : ledger.next_order++;
    ledger.unsaved.insert_or_assign(c, UnsavedChunk{.image = std::move(d.job.image),
                                                    .reason = reason,
                                                    .order = order,
                                                    .generation = d.job.generation});
}

// One finished job into the ledger.
void count(WorldDisk &disk, SaveDone &d) {
    if (d.stale) return;  // never written; a newer image's result settles the chunk
    if (d.job.set_aside && !count_set_aside(disk, d)) return;
    if (d.refused) return count_refused(disk.ledger, d);
    // A late result of an older image never touches the entry of a newer one.
    const auto had = disk.ledger.unsaved.find(d.job.coord);
    if (had != disk.ledger.unsaved.end() && had->second.generation > d.job.generation) return;
    if (d.err == 0) return count_saved(disk, d);
    count_failed(disk, d);
}

// The job's image is in its file, and durable.
bool made_durable(const SaveDone &d) {
    return d.err == 0 && !d.stale && !d.refused && !d.torn && !(d.job.set_aside && d.aside.empty());
}

// Nothing of the chunk is outstanding any more: the writer's note of what it wrote can go.
bool settled(const WorldDisk &disk, ChunkCoord c) {
    return find_job(disk.staged, c) == nullptr && find_job(disk.writer.queue, c) == nullptr &&
           find_job(disk.writer.batch, c) == nullptr && !disk.ledger.unsaved.contains(c);
}

}  // namespace

void collect_done(WorldDisk &disk) {
    std::vector<SaveDone> done;
    Writer &w = disk.writer;
    {
        const std::lock_guard lock(w.mu);
        done.swap(w.done);
    }
    if (done.empty()) return;
    for (SaveDone &d : done) {
        if (d.renamed) disk.files_seen.insert(d.job.coord);
        count(disk, d);
    }
    {
        const std::lock_guard lock(w.mu);
        for (const SaveDone &d : done)
            if (w.done.empty() && settled(disk, d.job.coord)) w.written.erase(d.job.coord);
    }
    // What the writer has just made durable is what the file holds: a chunk wanted ahead needs
    // no read of it, unless a newer image is on its way or failed.
    for (const SaveDone &d : done) {
        if (!made_durable(d)) continue;
        ChunkBytes newer;
        if (!newest_image(disk, d.job.coord, newer))
            read_ahead_written(disk, d.job.coord, d.job.image, d.job.watch_seq);
    }
}

bool newest_image(const WorldDisk &disk, ChunkCoord coord, ChunkBytes &out) {
    bool found = false;
    std::uint64_t newest = 0;
    const auto consider = [&](std::uint64_t generation, const ChunkBytes &image) {
        if (found && generation <= newest) return;
        found = true;
        newest = generation;
        out = image;
    };
    if (const SaveJob *job = find_job(disk.staged, coord)) consider(job->generation, job->image);
    const Ledger &ledger = disk.ledger;
    if (const auto u = ledger.unsaved.find(coord); u != ledger.unsaved.end())
        consider(u->second.generation, u->second.image);
    if (const auto u = ledger.unsaveable.find(coord); u != ledger.unsaveable.end())
        consider(u->second.generation, u->second.current);
    const Writer &w = disk.writer;
    const std::lock_guard lock(w.mu);
    // An image refused by a block the frame thread has since let go of is no answer.
    for (const std::vector<SaveJob> *jobs : {&w.queue, &w.batch})
        if (const SaveJob *job = find_job(*jobs, coord);
            job != nullptr && !(is_blocked(w, *job) && let_go(w, coord, job->generation)))
            consider(job->generation, job->image);
    for (const SaveDone &d : w.done)
        if (d.job.coord == coord && !d.stale && !(d.refused && let_go(w, coord, d.job.generation)))
            consider(d.job.generation, d.job.image);
    return found;
}
