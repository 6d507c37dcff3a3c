/*
 * Makes a world's directories ready for play and keeps a second game out with an exclusive flock
 * on the world directory. open_world_dirs makes that directory first, because the lock needs a
 * descriptor of it, and clears stray temporary files only while holding the lock. disk.lock_fd is
 * the one record of the lock, negative when it is not held.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/disk/fs_seam.h"
#include "world/disk/names.h"
#include "world/disk/world_disk.h"
#include "world/paths.h"

// A failure leaves lock_fd untouched, so it must be negative beforehand. errno then still holds
// the reason, which open_world_dirs reads.
LockStatus lock_world(const std::string &world_dir, WorldDisk &disk) {
    const int fd = fs.open(world_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return LockStatus::FAILED;
    // LOCK_NB returns EWOULDBLOCK at once when another holder exists, instead of waiting for it to
    // quit.
    while (fs.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        fs.close(fd);
        errno = err;
        return err == EWOULDBLOCK ? LockStatus::BUSY : LockStatus::FAILED;
    }
    disk.lock_fd = fd;
    return LockStatus::LOCKED;
}

// Does nothing without a lock, so a second call is harmless.
void unlock_world(WorldDisk &disk) {
    if (disk.lock_fd < 0) return;
    fs.flock(disk.lock_fd, LOCK_UN);
    fs.close(disk.lock_fd);
    disk.lock_fd = -1;
}

void remove_stray_temp_files(const std::string &data_path) {
    const std::string dir = chunks_dir(data_path);
    std::vector<std::string> names;
    if (fs.list_dir(dir.c_str(), names) != 0) return;
    for (const std::string &name : names)
        if (is_temp_file_name(name)) fs.unlink(join_path(dir, name).c_str());
}

std::string open_world_dirs(std::string_view name, WorldDisk &disk) {
    const std::string dir = world_dir(name);
    if (!is_directory(dir)) {
        std::printf("Data dir: %s does not exist\n", dir.c_str());
        std::fflush(stdout);
        make_directory(dir);
    }
    switch (lock_world(dir, disk)) {
    case LockStatus::LOCKED: break;
    case LockStatus::BUSY:
        std::fprintf(stderr, "World %s is in use by another game\n", dir.c_str());
        // Ends before the chunks directory is touched, since the other game may be writing there.
        std::exit(1);
    case LockStatus::FAILED:
        // No world directory at all: save_world ends the process with its own line.
        if (errno == ENOENT || errno == ENOTDIR) break;
        std::fprintf(stderr, "Cannot lock world %s: %s; playing on without the lock\n", dir.c_str(),
                     std::strerror(errno));
        break;
    }
    const std::string chunks = chunks_dir(dir);
    if (!is_directory(chunks)) make_directory(chunks);
    // Another game's saves may be under way when the lock is not ours.
    if (disk.lock_fd >= 0) remove_stray_temp_files(dir);
    return dir;
}
