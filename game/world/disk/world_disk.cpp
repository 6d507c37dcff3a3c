/*
 * Retries failed chunk saves, on a clock during play and once more at quit, and lets grouped saves
 * share one directory sync. All state sits in world.disk, where batch_depth and dir_sync_pending
 * decide when that sync runs. A begin_save_batch without its end_save_batch leaves the sync
 * pending.
 */
#include "world/disk/world_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "world/chunk_io.h"
#include "world/disk/durable.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

// How often unsaved chunks are tried again while nothing else saves them.
constexpr float RETRY_SECONDS = 1.0f;

}  // namespace

UnsavedSummary unsaved_summary(const World &world) {
    return {world.disk.unsaved.size(), world.disk.unsaveable.size(), world.disk.first_reason};
}

void disk_tick(World &world, float frame_time) {
    if (world.disk.unsaved.empty()) {
        world.disk.retry_clock = 0;
        return;
    }
    world.disk.retry_clock += frame_time;
    if (world.disk.retry_clock < RETRY_SECONDS) return;
    // Reset, not reduced by RETRY_SECONDS: a 5-second frame causes one retry pass, not five.
    world.disk.retry_clock = 0;
    begin_save_batch(world);
    retry_unsaved(world);
    end_save_batch(world);
}

bool save_unsaved_at_quit(World &world) {
    retry_unsaved(world);

    std::vector<std::string> lost;
    const auto note = [&](ChunkCoord c, const std::string &reason) {
        const auto found = world.chunks.find(c);
        // A chunk no longer in memory, or without unsaved changes, is not listed as lost.
        if (found == world.chunks.end() || !holds_unsaved_changes(found->second, world)) return;
        lost.push_back(chunk_path(world.data_path, c.x, c.y) + " (" + reason + ")");
    };
    for (const auto &[c, err] : world.disk.unsaved) note(c, std::strerror(err));
    for (const auto &[c, chunk] : world.disk.unsaveable) note(c, chunk.reason);
    if (lost.empty()) return true;

    // Both maps iterate in no fixed order; sorting keeps the line stable.
    std::sort(lost.begin(), lost.end());
    std::string line = "Unsaved changes lost at quit: ";
    for (std::size_t i = 0; i < lost.size(); ++i) line += (i > 0 ? ", " : "") + lost[i];
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

void begin_save_batch(World &world) { ++world.disk.batch_depth; }

void end_save_batch(World &world) {
    // Nested batches: depth 2 drops to 1 and returns, 1 drops to 0 and syncs.
    if (world.disk.batch_depth > 0 && --world.disk.batch_depth > 0) return;
    if (!world.disk.dir_sync_pending) return;
    world.disk.dir_sync_pending = false;
    sync_dir(chunks_dir(world.data_path));
}
