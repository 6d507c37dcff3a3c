// The seam's calls as the layer makes them, resumed when a signal cuts one short, and making
// writes and namespace changes durable: an fsync of the file, or of the directory that holds
// the names.
#include <fcntl.h>

#include <cerrno>

#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"

namespace {

// Repeats the call while it returns a negative result with errno EINTR. Any other result goes back
// as it is, so a read or write that moved 10 of 100 bytes returns 10 and the caller must ask for
// the rest. errno is looked at only after a failure, since success leaves an older value in it.
template <class Call>
auto resumed(Call &&call) {
    for (;;) {
        const auto r = call();
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

namespace io {

int open(int dirfd, const std::string &path, int flags, mode_t mode) {
    return resumed([&] { return fs.open(dirfd, path.c_str(), flags, mode); });
}
ssize_t read(int fd, void *buf, std::size_t count) {
    return resumed([&] { return fs.read(fd, buf, count); });
}
ssize_t write(int fd, const void *buf, std::size_t count) {
    return resumed([&] { return fs.write(fd, buf, count); });
}
int fsync(int fd) {
    return resumed([&] { return fs.fsync(fd); });
}
int fstat(int fd, struct stat *st) {
    return resumed([&] { return fs.fstat(fd, st); });
}
int fchmod(int fd, mode_t mode) {
    return resumed([&] { return fs.fchmod(fd, mode); });
}
int stat(int dirfd, const std::string &path, struct stat *st, int flags) {
    return resumed([&] { return fs.stat(dirfd, path.c_str(), st, flags); });
}
int mkdir(int dirfd, const std::string &path, mode_t mode) {
    return resumed([&] { return fs.mkdir(dirfd, path.c_str(), mode); });
}
int rename(int dirfd, const std::string &from, const std::string &to, bool noreplace) {
    return resumed([&] { return fs.rename(dirfd, from.c_str(), to.c_str(), noreplace); });
}
int unlink(int dirfd, const std::string &path) {
    return resumed([&] { return fs.unlink(dirfd, path.c_str()); });
}
int flock(int fd, int operation) {
    return resumed([&] { return fs.flock(fd, operation); });
}
// A repeat hands over the same vector, so the call behind the seam must clear it first, as the
// real one does, or names would appear twice.
int list_dir(int dirfd, const std::string &path, std::vector<std::string> &names) {
    return resumed([&] { return fs.list_dir(dirfd, path.c_str(), names); });
}

}  // namespace io

// The error travels as a value, so a later call such as the close in sync_dir cannot overwrite it.
int sync_fd(int fd) { return io::fsync(fd) == 0 ? 0 : errno; }

int sync_dir(const std::string &dir) {
    // Reading rights are enough for an fsync, and O_DIRECTORY turns a path that is not a directory
    // into ENOTDIR.
    const int fd = io::open(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = sync_fd(fd);
    fs.close(fd);
    return err;
}
