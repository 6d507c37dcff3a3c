// Directories, their entries, and the world's lock.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "log/error_text.h"
#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"
#include "world/paths.h"

bool disk_is_directory(const std::string &path) {
    struct stat st;
    return io::stat(AT_FDCWD, path, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool disk_make_directory(const std::string &path, std::vector<std::string> *to_sync) {
    if (io::mkdir(AT_FDCWD, path, 0775) != 0) return false;
    // The new entry is durable only once its parent is synced: now, or by whoever is told.
    if (to_sync == nullptr)
        sync_dir(parent_dir(path));
    else
        to_sync->push_back(parent_dir(path));
    return true;
}

namespace {

// Each level of the path that is not a directory, from the top, until `make` says stop.
template <class Make>
void each_missing_level(const std::string &path, Make &&make) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && !prefix.ends_with('/') && !disk_is_directory(prefix) &&
            !make(prefix))
            return;
        if (end == std::string::npos) return;
    }
}

}  // namespace

void disk_make_directories(const std::string &path, std::vector<std::string> *to_sync) {
    each_missing_level(path, [&](const std::string &dir) {
        disk_make_directory(dir, to_sync);
        return true;
    });
}

int disk_make_directories_checked(const std::string &path, std::string &failed,
                                  std::vector<std::string> *to_sync) {
    int err = 0;
    each_missing_level(path, [&](const std::string &dir) {
        if (disk_make_directory(dir, to_sync)) return true;
        err = errno;
        if (err == EEXIST && disk_is_directory(dir)) {  // made by another meanwhile
            err = 0;
            return true;
        }
        failed = dir;
        return false;
    });
    return err;
}

std::string disk_read_link(const std::string &path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = fs.readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return "";
        // A result that fills the buffer may have been cut short.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

int disk_stat(const std::string &path, struct stat &st) {
    return io::stat(AT_FDCWD, path, &st, 0) == 0 ? 0 : errno;
}

int disk_list(const std::string &dir, std::vector<DiskEntry> &out) {
    std::vector<std::string> names;
    out.clear();
    if (io::list_dir(AT_FDCWD, dir, names) != 0) return errno;
    for (std::string &name : names) {
        DiskEntry e;
        e.name = std::move(name);
        e.err =
            io::stat(AT_FDCWD, join_path(dir, e.name), &e.st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        out.push_back(std::move(e));
    }
    return 0;
}

LockResult disk_lock(WorldDisk &disk) {
    // The directory the chunk files are written in: two worlds whose chunks directories are
    // one directory, through links, are one world to the lock.
    const int fd = io::open(AT_FDCWD, disk.chunks_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {LockStatus::FAILED, errno};
    if (io::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        fs.close(fd);
        if (err == EWOULDBLOCK) return {LockStatus::BUSY, err};
        return {LockStatus::FAILED, err};
    }
    disk.lock_fd = fd;
    disk.locked = true;
    return {LockStatus::LOCKED, 0};
}

int save_dir_fd(WorldDisk &disk) {
    if (disk.lock_fd >= 0) return disk.lock_fd;
    if (disk.own_dir_fd < 0)
        disk.own_dir_fd = io::open(AT_FDCWD, disk.chunks_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return disk.own_dir_fd;
}

int locked_dir_moved(const WorldDisk &disk, int dir_fd) {
    struct stat held, named;
    if (io::fstat(dir_fd, &held) != 0) return errno;
    if (io::stat(AT_FDCWD, disk.chunks_dir, &named, 0) != 0) return errno;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 0 : ESTALE;
}

std::string lock_failure_text(const LockResult &lock, const std::string &world_dir) {
    if (lock.status == LockStatus::BUSY) return "World " + world_dir + " is in use by another game";
    return "Cannot lock world " + world_dir + ": " + error_text(lock.err);
}

void disk_remove_stray_temp_files(WorldDisk &disk) {
    // Another game's saves may be under way when the lock is not ours.
    if (!disk.locked) return;
    std::vector<std::string> names;
    if (io::list_dir(disk.lock_fd, ".", names) != 0) return;
    for (const std::string &name : names)
        if (is_temp_file_name(name)) io::unlink(disk.lock_fd, name);
}

void release_lock(WorldDisk &disk) {
    if (disk.own_dir_fd >= 0) fs.close(disk.own_dir_fd);
    disk.own_dir_fd = -1;
    if (disk.lock_fd < 0) return;
    if (disk.locked) io::flock(disk.lock_fd, LOCK_UN);
    fs.close(disk.lock_fd);
    disk.lock_fd = -1;
    disk.locked = false;
}

void disk_unlock(WorldDisk &disk) {
    // The directory stays open: saves still go only where it is.
    if (!disk.locked) return;
    io::flock(disk.lock_fd, LOCK_UN);
    disk.locked = false;
}
