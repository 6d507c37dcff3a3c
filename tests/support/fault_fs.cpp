/*
 * Wraps the file-system seam so that chosen calls fail or write short while the rest reach the
 * real functions. A FaultFs copies the table of wrappers over the global `fs`; each logged wrapper
 * works out the path it acts on, passes it to hit(), and forwards to real_fs() when no fault
 * applies. Calls on a descriptor get their path from a map that opening and watching fill and
 * closing empties. The wrappers lock the shared lists, but the functions that set faults or read
 * the log do not, so use those while no other thread makes file calls.
 */
#include "fault_fs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "world/disk/fs_seam.h"

namespace faults {

namespace {

struct Fault {
    Call call;
    std::string path_end;
    int err;
    int times;
};

std::vector<Fault> active;

struct ShortWrite {
    std::string path_end;
    std::size_t bytes;
    int times;
};
std::vector<ShortWrite> short_writes;
std::vector<Logged> calls;
std::map<int, std::string> open_paths;
// The game's writer and reader threads call in beside the test's thread.
std::recursive_mutex mu;

// Logs the call; true (with errno set) when a fault applies to it.
bool hit(Call call, const std::string &path, const std::string &match) {
    const std::lock_guard lock(mu);
    calls.push_back({call, path, std::this_thread::get_id()});
    for (Fault &f : active) {
        // The first matching entry wins, in the order the faults were added. Spent entries stay in
        // the list at 0 and are skipped, so two one-shot faults on the same call fire one after
        // the other; a negative count is not lowered and lasts until cleared.
        if (f.call != call || f.times == 0 || !match.ends_with(f.path_end)) continue;
        if (f.times > 0) --f.times;
        errno = f.err;
        return true;
    }
    return false;
}

bool hit(Call call, const std::string &path) { return hit(call, path, path); }

std::string path_of(int fd) {
    const std::lock_guard lock(mu);
    const auto found = open_paths.find(fd);
    // Descriptors not opened through this double, or already closed, show up as for example "fd
    // 7".
    return found == open_paths.end() ? "fd " + std::to_string(fd) : found->second;
}

// The path a call acts on, as a log line shows it: relative to a directory descriptor, the
// path that directory was opened as, then the name.
std::string path_at(int dirfd, const char *path) {
    if (dirfd == AT_FDCWD || path[0] == '/') return path;
    if (std::string(path) == ".") return path_of(dirfd);
    // With a descriptor opened as "data/worlds", the name "a" becomes "data/worlds/a". This lets a
    // fault match by path ending however the caller reached the file.
    return path_of(dirfd) + "/" + path;
}

int f_open(int dirfd, const char *path, int flags, mode_t mode) {
    const std::string full = path_at(dirfd, path);
    if (hit(Call::OPEN, full)) return -1;
    const int fd = real_fs().open(dirfd, path, flags, mode);
    const std::lock_guard lock(mu);
    // Assignment, not insertion: the system reuses descriptor numbers, so an old name must give
    // way.
    if (fd >= 0) open_paths[fd] = full;
    return fd;
}
int f_close(int fd) {
    const std::string path = path_of(fd);
    {
        const std::lock_guard lock(mu);
        // Forgotten before the real close. Once that returns, another thread may be given the same
        // number, and erasing afterwards would drop the new file's entry.
        open_paths.erase(fd);
    }
    const int r = real_fs().close(fd);  // the descriptor goes in every case, as on Linux
    if (hit(Call::CLOSE, path)) return -1;
    return r;
}
ssize_t f_read(int fd, void *buf, size_t count) {
    if (hit(Call::READ, path_of(fd))) return -1;
    return real_fs().read(fd, buf, count);
}
ssize_t f_write(int fd, const void *buf, size_t count) {
    const std::string path = path_of(fd);
    {
        const std::lock_guard lock(mu);
        for (ShortWrite &s : short_writes) {
            // A matching short write is taken before any WRITE fault, and leaves that fault's
            // count untouched.
            if (s.times == 0 || !path.ends_with(s.path_end)) continue;
            if (s.times > 0) --s.times;
            calls.push_back({Call::WRITE, path, std::this_thread::get_id()});
            // With a limit of 10, a write of 100 bytes puts 10 in the file and returns 10, so the
            // caller has to carry on with the other 90.
            return real_fs().write(fd, buf, std::min(count, s.bytes));
        }
    }
    if (hit(Call::WRITE, path)) return -1;
    return real_fs().write(fd, buf, count);
}
int f_fsync(int fd) {
    if (hit(Call::FSYNC, path_of(fd))) return -1;
    return real_fs().fsync(fd);
}
int f_fstat(int fd, struct stat *st) {
    if (hit(Call::FSTAT, path_of(fd))) return -1;
    return real_fs().fstat(fd, st);
}
int f_fchmod(int fd, mode_t mode) {
    if (hit(Call::FCHMOD, path_of(fd))) return -1;
    return real_fs().fchmod(fd, mode);
}
int f_stat(int dirfd, const char *path, struct stat *st, int flags) {
    // Split by flag so that a test can fail the look at a link itself without failing the look at
    // its target.
    const Call call = (flags & AT_SYMLINK_NOFOLLOW) != 0 ? Call::LSTAT : Call::STAT;
    if (hit(call, path_at(dirfd, path))) return -1;
    return real_fs().stat(dirfd, path, st, flags);
}
int f_mkdir(int dirfd, const char *path, mode_t mode) {
    if (hit(Call::MKDIR, path_at(dirfd, path))) return -1;
    return real_fs().mkdir(dirfd, path, mode);
}
int f_rename(int dirfd, const char *from, const char *to, bool noreplace) {
    const std::string target = path_at(dirfd, to);
    // Logged with both names but matched on the target alone, so a fault is chosen by where the
    // file would end up.
    if (hit(Call::RENAME, path_at(dirfd, from) + " -> " + target, target)) return -1;
    return real_fs().rename(dirfd, from, to, noreplace);
}
int f_unlink(int dirfd, const char *path) {
    if (hit(Call::UNLINK, path_at(dirfd, path))) return -1;
    return real_fs().unlink(dirfd, path);
}
int f_flock(int fd, int operation) {
    if (hit(Call::FLOCK, path_of(fd))) return -1;
    return real_fs().flock(fd, operation);
}
int f_list_dir(int dirfd, const char *path, std::vector<std::string> &names) {
    if (hit(Call::LIST_DIR, path_at(dirfd, path))) return -1;
    return real_fs().list_dir(dirfd, path, names);
}
// Only the place lookup at start-up reads a link; it is passed through.
ssize_t f_readlink(const char *path, char *buf, size_t size) {
    return real_fs().readlink(path, buf, size);
}

int f_watch_dir(int dirfd, const char *path) {
    if (hit(Call::WATCH, path_at(dirfd, path))) return -1;
    const int fd = real_fs().watch_dir(dirfd, path);
    const std::lock_guard lock(mu);
    // path_at may lock again through path_of while the lock is held here, which is why the mutex
    // is recursive. Naming the watch descriptor lets its close be logged under the directory's
    // path.
    if (fd >= 0) open_paths[fd] = path_at(dirfd, path);
    return fd;
}
// Not logged: the frame takes the watch's events every frame, from the kernel's queue.
ssize_t f_read_watch(int fd, void *buf, size_t size) { return real_fs().read_watch(fd, buf, size); }

constexpr FsSeam DOUBLE = {
    .open = f_open,
    .close = f_close,
    .read = f_read,
    .write = f_write,
    .fsync = f_fsync,
    .fstat = f_fstat,
    .fchmod = f_fchmod,
    .stat = f_stat,
    .mkdir = f_mkdir,
    .rename = f_rename,
    .unlink = f_unlink,
    .flock = f_flock,
    .list_dir = f_list_dir,
    .readlink = f_readlink,
    .watch_dir = f_watch_dir,
    .read_watch = f_read_watch,
};

}  // namespace

FaultFs::FaultFs() {
    clear_faults();
    clear_log();
    fs = DOUBLE;
}

FaultFs::~FaultFs() {
    // Restores the real table rather than whatever was installed before, so instances must not be
    // nested.
    fs = real_fs();
    clear_faults();
    clear_log();
}

void fail(Call call, const std::string &path_end, int err, int times) {
    active.push_back({call, path_end, err, times});
}

void short_write(const std::string &path_end, std::size_t bytes, int times) {
    short_writes.push_back({path_end, bytes, times});
}

void clear_faults() {
    short_writes.clear();
    active.clear();
}

const std::vector<Logged> &log() { return calls; }

// Leaves the descriptor names alone, so files still open keep their paths in the new log.
void clear_log() { calls.clear(); }

std::size_t count(Call call, const std::string &path_end) {
    std::size_t n = 0;
    // Each comparison adds 0 or 1; an empty ending matches every path.
    for (const Logged &l : calls) n += l.call == call && l.path.ends_with(path_end);
    return n;
}

}  // namespace faults
