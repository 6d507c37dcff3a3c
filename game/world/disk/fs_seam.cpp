/*
 * Fills a table with wrappers over the Linux system calls and starts `fs` as a copy of it. Callers
 * go through the pointers in `fs`, so assigning another table there redirects them, and real_fs
 * gives the constant one to put back. Most wrappers pass arguments and result straight through.
 * The watch and the directory listing take several steps: when one fails, they close what they
 * opened and return with that step's errno.
 */
#include "world/disk/fs_seam.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

int sys_open(int dirfd, const char *path, int flags, mode_t mode) {
    return ::openat(dirfd, path, flags, mode);
}
int sys_close(int fd) { return ::close(fd); }
ssize_t sys_read(int fd, void *buf, size_t count) { return ::read(fd, buf, count); }
ssize_t sys_write(int fd, const void *buf, size_t count) { return ::write(fd, buf, count); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_fstat(int fd, struct stat *st) { return ::fstat(fd, st); }
int sys_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int sys_stat(int dirfd, const char *path, struct stat *st, int flags) {
    return ::fstatat(dirfd, path, st, flags);
}
int sys_mkdir(int dirfd, const char *path, mode_t mode) { return ::mkdirat(dirfd, path, mode); }
int sys_unlink(int dirfd, const char *path) { return ::unlinkat(dirfd, path, 0); }
int sys_flock(int fd, int operation) { return ::flock(fd, operation); }
ssize_t sys_readlink(const char *path, char *buf, size_t size) {
    return ::readlink(path, buf, size);
}

// What changes the names of a directory, or a file's bytes in it.
constexpr std::uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                  IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int sys_watch_dir(int dirfd, const char *path) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    // inotify names a path; one relative to a directory descriptor goes through /proc.
    std::string at = path;
    // With dirfd 7 and path "chunks" the watch goes on "/proc/self/fd/7/chunks". An absolute path
    // ignores dirfd, as it does in openat.
    if (dirfd != AT_FDCWD && !at.starts_with("/"))
        at = "/proc/self/fd/" + std::to_string(dirfd) + "/" + at;
    if (::inotify_add_watch(fd, at.c_str(), WATCHED) < 0) {
        // close may change errno, so the reason the watch failed is kept across it.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}
ssize_t sys_read_watch(int fd, void *buf, size_t size) { return ::read(fd, buf, size); }

// With `noreplace`, an existing `to` makes the call fail with EEXIST. The kernel checks and
// renames in one step, so no other process can create the name in between.
int sys_rename(int dirfd, const char *from, const char *to, bool noreplace) {
    if (!noreplace) return ::renameat(dirfd, from, dirfd, to);
    return ::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE);
}

int sys_list_dir(int dirfd, const char *path, std::vector<std::string> &names) {
    const int fd = ::openat(dirfd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR *d = ::fdopendir(fd);
    if (d == nullptr) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    // A failed open leaves the caller's names as they were; from here on they are replaced.
    names.clear();
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to start at 0.
    errno = 0;
    while (const dirent *entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int err = errno;
    ::closedir(d);
    // The names read before the error stay in the vector, so a caller must check the result before
    // using them.
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

// By name, so two calls of one type can never be swapped.
constexpr FsSeam REAL = {
    .open = sys_open,
    .close = sys_close,
    .read = sys_read,
    .write = sys_write,
    .fsync = sys_fsync,
    .fstat = sys_fstat,
    .fchmod = sys_fchmod,
    .stat = sys_stat,
    .mkdir = sys_mkdir,
    .rename = sys_rename,
    .unlink = sys_unlink,
    .flock = sys_flock,
    .list_dir = sys_list_dir,
    .readlink = sys_readlink,
    .watch_dir = sys_watch_dir,
    .read_watch = sys_read_watch,
};

}  // namespace

// The table is a compile-time constant, so `fs` is filled before any static initializer runs.
FsSeam fs = REAL;

const FsSeam &real_fs() { return REAL; }
