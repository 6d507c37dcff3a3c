#include "world/disk/fs_seam.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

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

int sys_rename(int dirfd, const char *from, const char *to, bool noreplace) {
    if (!noreplace) return ::renameat(dirfd, from, dirfd, to);
    return ::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE);
}

int sys_list_dir(int dirfd, const char *path, std::vector<std::string> &names) {
    const int fd = ::openat(dirfd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR *d = ::fdopendir(fd);
    if (d == nullptr) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    names.clear();
    errno = 0;
    while (const dirent *entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int err = errno;
    ::closedir(d);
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
};

}  // namespace

FsSeam fs = REAL;

const FsSeam &real_fs() { return REAL; }
