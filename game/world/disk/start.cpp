// A world's start, as the writer's first job: its directories, its lock, the stray temporary
// files of unfinished saves, and the answer start-up waits for; then every directory made for
// the world made durable, before any save is written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "world/disk/disk_local.h"
#include "world/paths.h"

void run_start_job(WorldDisk &disk) {
    Writer &w = disk.writer;
    std::vector<std::string> to_sync;
    {
        const std::lock_guard lock(w.mu);
        to_sync = w.start_dirs;
    }
    if (!disk_is_directory(disk.world_dir)) {
        std::printf("Data dir: %s does not exist\n", disk.world_dir.c_str());
        std::fflush(stdout);
        disk_make_directory(disk.world_dir, &to_sync);
    }
    if (!disk_is_directory(disk.chunks_dir)) disk_make_directory(disk.chunks_dir, &to_sync);

    DiskStart answer;
    // On the chunks directory, before any file is written: another game's world is left
    // untouched.
    answer.lock = disk_lock(disk);
    if (answer.lock.status == LockStatus::LOCKED) disk_remove_stray_temp_files(disk);
    answer.world_is_directory = disk_is_directory(disk.world_dir);
    {
        const std::lock_guard lock(w.mu);
        w.start_answer = answer;
        w.start_answered = true;
        // Without the lock nothing is written: start-up ends the game at this answer.
        if (answer.lock.status != LockStatus::LOCKED)
            w.refuse_err = answer.lock.err != 0 ? answer.lock.err : EWOULDBLOCK;
    }
    w.idle.notify_all();

    // Top first, each once: a new entry is durable once the directory holding it is synced.
    std::vector<std::string> synced;
    for (const std::string &dir : to_sync) {
        if (std::find(synced.begin(), synced.end(), dir) != synced.end()) continue;
        synced.push_back(dir);
        sync_dir(dir);
    }
    {
        const std::lock_guard lock(w.mu);
        w.start_done = true;
    }
    w.idle.notify_all();
}
