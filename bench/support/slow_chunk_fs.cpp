/*
 * Wraps the real file calls: those on chunk files go through on_chunk_file, which counts, delays,
 * times and logs them, and the rest pass straight on. Calls that take a path are recognised by its
 * text, calls that take a descriptor by the table that s_open fills and s_close empties. The
 * settings, table and log sit in one object shared by all threads; the delay and the counting are
 * atomic, and `mu` guards the rest.
 */
#include "support/slow_chunk_fs.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

struct SlowChunkFs {
    std::atomic<long> delay_ms{0};
    std::mutex mu;
    std::map<int, std::string> chunk_fds;  // open chunk files, by descriptor: their names
    // The held read: its file, whether it has begun, whether it is let go.
    std::string hang_name;
    bool hang_taken = false;
    bool hang_released = false;
    std::condition_variable hang_wake;
    // A default id matches no running thread, so nothing is counted until one is chosen.
    std::atomic<std::thread::id> counted;
    std::atomic<int> counted_calls{0};
    // The log, under `mu`.
    bool logging = false;
    Clock::time_point log_start = Clock::now();
    std::map<std::thread::id, int> threads;  // the others' numbers
    std::vector<ChunkCall> log;
};
SlowChunkFs slow;

std::string base_name(const char *path) {
    const std::string p(path);
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Matches anywhere in the path, so a temporary name such as .3_0.chunk.42.tmp counts too.
bool chunk_path(const char *path) { return std::string(path).find(".chunk") != std::string::npos; }

// The chunk file's name when `fd` is open on one, else empty.
std::string chunk_fd(int fd) {
    const std::lock_guard lock(slow.mu);
    const auto found = slow.chunk_fds.find(fd);
    // Returns a copy, which stays valid if another thread closes the descriptor once the lock is
    // gone.
    return found == slow.chunk_fds.end() ? std::string() : found->second;
}

// Reads log_start, so the caller must hold `mu`.
double since_log_start(Clock::time_point t) {
    return std::chrono::duration<double>(t - slow.log_start).count();
}

// The calls on chunk files: each waits the delay first, is counted for the counted thread,
// and is logged from its start to its end.
template <typename Call>
auto on_chunk_file(const char *call, const std::string &name, Call &&real) {
    const bool counted = std::this_thread::get_id() == slow.counted;
    // Counted on entry, so a call still sleeping or held is already in the count.
    if (counted) ++slow.counted_calls;
    const Clock::time_point begin = Clock::now();
    // The sleep and the real call run without `mu`. Slow calls of several threads can then
    // overlap, and hold_if_hung can take the lock itself without a deadlock.
    std::this_thread::sleep_for(std::chrono::milliseconds(slow.delay_ms.load()));
    const auto result = real();
    // Taken before the lock, so that waiting for `mu` is not logged as part of the call.
    const Clock::time_point end = Clock::now();
    const std::lock_guard lock(slow.mu);
    if (slow.logging) {
        int thread = 0;
        if (!counted) {
            const int next = static_cast<int>(slow.threads.size()) + 1;
            // try_emplace leaves a known thread's number alone. With two threads entered, a third
            // gets 3.
            thread = slow.threads.try_emplace(std::this_thread::get_id(), next).first->second;
        }
        // Entries are added as calls finish, so a long call can come after shorter ones that began
        // later.
        slow.log.push_back({since_log_start(begin), since_log_start(end), thread, call, name});
    }
    return result;
}

int s_open(int dirfd, const char *path, int flags, mode_t mode) {
    if (!chunk_path(path)) return real_fs().open(dirfd, path, flags, mode);
    const std::string name = base_name(path);
    const int fd =
        on_chunk_file("open", name, [&] { return real_fs().open(dirfd, path, flags, mode); });
    // A failed open has no descriptor to remember.
    if (fd >= 0) {
        const std::lock_guard lock(slow.mu);
        slow.chunk_fds[fd] = name;
    }
    return fd;
}
int s_close(int fd) {
    std::string name;
    {
        const std::lock_guard lock(slow.mu);
        const auto found = slow.chunk_fds.find(fd);
        if (found == slow.chunk_fds.end()) return real_fs().close(fd);
        name = found->second;
        // Erased before the real close: once closed, the number may go to another thread's open at
        // once, and erasing later would drop that file's entry.
        slow.chunk_fds.erase(found);
    }
    return on_chunk_file("close", name, [&] { return real_fs().close(fd); });
}

// The held read waits here, before its delay, until it is let go.
void hold_if_hung(const std::string &name) {
    std::unique_lock lock(slow.mu);
    if (slow.hang_taken || slow.hang_name.empty() || name != slow.hang_name) return;
    // Set before waiting, so only one read is held; further reads of the same file pass even while
    // it waits.
    slow.hang_taken = true;
    // The wait gives up `mu` while it sleeps, so other threads' calls go on. The condition guards
    // against spurious wake-ups.
    slow.hang_wake.wait(lock, [] { return slow.hang_released; });
}

ssize_t s_read(int fd, void *buf, size_t count) {
    const std::string name = chunk_fd(fd);
    if (name.empty()) return real_fs().read(fd, buf, count);
    // The hold sits inside the timed call, so the log entry of a held read spans its whole wait.
    return on_chunk_file("read", name, [&] {
        hold_if_hung(name);
        return real_fs().read(fd, buf, count);
    });
}
ssize_t s_write(int fd, const void *buf, size_t count) {
    const std::string name = chunk_fd(fd);
    if (name.empty()) return real_fs().write(fd, buf, count);
    return on_chunk_file("write", name, [&] { return real_fs().write(fd, buf, count); });
}
int s_fsync(int fd) {
    const std::string name = chunk_fd(fd);
    if (name.empty()) return real_fs().fsync(fd);
    return on_chunk_file("fsync", name, [&] { return real_fs().fsync(fd); });
}
int s_fstat(int fd, struct stat *st) {
    const std::string name = chunk_fd(fd);
    if (name.empty()) return real_fs().fstat(fd, st);
    return on_chunk_file("fstat", name, [&] { return real_fs().fstat(fd, st); });
}
int s_fchmod(int fd, mode_t mode) {
    const std::string name = chunk_fd(fd);
    if (name.empty()) return real_fs().fchmod(fd, mode);
    return on_chunk_file("fchmod", name, [&] { return real_fs().fchmod(fd, mode); });
}
int s_stat(int dirfd, const char *path, struct stat *st, int flags) {
    if (!chunk_path(path)) return real_fs().stat(dirfd, path, st, flags);
    return on_chunk_file("stat", base_name(path),
                         [&] { return real_fs().stat(dirfd, path, st, flags); });
}
int s_rename(int dirfd, const char *from, const char *to, bool noreplace) {
    // The target decides, so moving a temporary file into place is logged under the chunk's final
    // name.
    if (!chunk_path(to)) return real_fs().rename(dirfd, from, to, noreplace);
    return on_chunk_file("rename", base_name(to),
                         [&] { return real_fs().rename(dirfd, from, to, noreplace); });
}
int s_unlink(int dirfd, const char *path) {
    if (!chunk_path(path)) return real_fs().unlink(dirfd, path);
    return on_chunk_file("unlink", base_name(path), [&] { return real_fs().unlink(dirfd, path); });
}

}  // namespace

FsSeam slow_chunk_seam() {
    // Starts from the real calls, so any that is not replaced below stays real.
    FsSeam seam = real_fs();
    seam.open = s_open;
    seam.close = s_close;
    seam.read = s_read;
    seam.write = s_write;
    seam.fsync = s_fsync;
    seam.fstat = s_fstat;
    seam.fchmod = s_fchmod;
    seam.stat = s_stat;
    seam.rename = s_rename;
    seam.unlink = s_unlink;
    return seam;
}

void set_chunk_call_delay(std::chrono::milliseconds delay) { slow.delay_ms = delay.count(); }

void hang_first_read_of(const std::string &name) {
    const std::lock_guard lock(slow.mu);
    slow.hang_name = name;
    slow.hang_taken = false;
    // Let an earlier held read wake before calling this: if it has not yet seen the release, it
    // goes on waiting until the next one.
    slow.hang_released = false;
}

void release_hung_read() {
    {
        const std::lock_guard lock(slow.mu);
        slow.hang_released = true;
        // With the name cleared, a matching read that had not begun before the release is not held
        // afterwards.
        slow.hang_name.clear();
    }
    slow.hang_wake.notify_all();
}

void count_chunk_calls_of(std::thread::id thread) {
    slow.counted = thread;
    slow.counted_calls = 0;
}

int counted_chunk_calls() { return slow.counted_calls; }

void start_chunk_call_log() {
    const std::lock_guard lock(slow.mu);
    slow.logging = true;
    slow.log.clear();
    slow.threads.clear();
    // A call already under way here is still logged when it ends, with a negative begin.
    slow.log_start = Clock::now();
}

std::vector<ChunkCall> chunk_call_log() {
    const std::lock_guard lock(slow.mu);
    // A copy made under the lock, so calls that go on do not change the caller's list.
    return slow.log;
}

double chunk_call_log_now() {
    const std::lock_guard lock(slow.mu);
    return since_log_start(Clock::now());
}
