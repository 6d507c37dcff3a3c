/*
 * Puts a gate in front of the file system seam, so that a test decides when each call made on the
 * writer thread goes ahead. A wrapper in the replaced seam describes its call, passes `held`,
 * which parks the writer or a held reader and just logs the frame thread, and then forwards to the
 * seam found before. Both gates work by one handshake under a mutex: the parked side announces
 * HELD and sleeps, and the test marks it RUNNING, grants one call and waits for it to settle. The
 * schedule lives in globals from its constructor to its destructor, so there can be one at a time.
 */
#include "writer_schedule.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>

#include "world/disk/disk_hooks.h"
#include "world/disk/fs_seam.h"

namespace schedule {

namespace {

using namespace std::chrono_literals;

// Long enough for any step; reached only when the writer hangs, which fails the test.
constexpr auto STUCK = 20s;

// The seam's entries are plain function pointers with no context argument, so they reach the
// schedule through this. Set by the constructor, cleared by the destructor.
WriterSchedule *active = nullptr;
// The seam as the constructor found it: wrappers forward to it and the destructor puts it back.
FsSeam inner;

// With fd 5 and path "a", "open" gives "open(fd 5 a)"; relative to the working directory it gives
// "open(a)".
std::string describe_path(const char *op, int dirfd, const char *path) {
    return std::string(op) + "(" + (dirfd == AT_FDCWD ? "" : "fd " + std::to_string(dirfd) + " ") +
           path + ")";
}

// check_confined matches the leading "fsync(" of this text, so the format is more than a label.
std::string describe_fd(const char *op, int fd) {
    return std::string(op) + "(fd " + std::to_string(fd) + ")";
}

// The directory node a call's path is relative to, and whether it names a plain entry of it.
std::uint64_t dir_of(int dirfd) {
    // The working directory counts as node 1, where the climb in check_confined also ends.
    return dirfd == AT_FDCWD ? 1 : crash_fs::node_of_fd(active->disk(), dirfd);
}

// A path with a slash gets node 0 in confine_path. That equals no confined directory, so the call
// is noted as a stray wherever the path leads.
bool plain_name(const char *path) { return std::string(path).find('/') == std::string::npos; }

void confine_path(const std::string &what, int dirfd, const char *path) {
    crash_fs::Call call;
    call.path = what;
    call.dirfd = dirfd;
    call.dir_node = plain_name(path) ? dir_of(dirfd) : 0;
    active->check_confined(call, -1);
}

// The fd alone decides whether the call is inside; `path` carries the description, not a path.
void confine_fd(const std::string &what, int fd) {
    crash_fs::Call call;
    call.path = what;
    active->check_confined(call, fd);
}

// The seam calls: on the writer thread, and on a held reader, each waits for its turn first.
template <class Body>
auto held(const std::string &what, Body &&body) {
    // Any thread that is neither the held reader nor the frame counts as the writer, so a further
    // thread would be parked as the writer too.
    if (HeldThread *reader = active->reader(); reader != nullptr && reader->on_this_thread())
        reader->park(what);
    else if (active->on_writer())
        active->at_call(what);
    else
        active->frame_call(what);
    // Runs on the calling thread after its grant, with no schedule lock held. The confinement
    // checks in the bodies therefore see the disk as it is when the call really happens, not when
    // it was parked.
    return body();
}

int s_open(int dirfd, const char *path, int flags, mode_t mode) {
    const std::string what = describe_path("open", dirfd, path);
    return held(what, [&] {
        // The access mode is a masked field, not a flag: O_RDWR and O_WRONLY both differ from
        // O_RDONLY. Plain reads may go outside the confined directory.
        const bool changes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
        if (active->on_writer() && changes) confine_path(what, dirfd, path);
        return inner.open(dirfd, path, flags, mode);
    });
}
int s_close(int fd) {
    return held(describe_fd("close", fd), [&] { return inner.close(fd); });
}
ssize_t s_read(int fd, void *buf, size_t count) {
    return held(describe_fd("read", fd), [&] { return inner.read(fd, buf, count); });
}
ssize_t s_write(int fd, const void *buf, size_t count) {
    const std::string what = describe_fd("write", fd);
    return held(what, [&] {
        if (active->on_writer()) confine_fd(what, fd);
        return inner.write(fd, buf, count);
    });
}
int s_fsync(int fd) {
    const std::string what = describe_fd("fsync", fd);
    return held(what, [&] {
        if (active->on_writer()) confine_fd(what, fd);
        return inner.fsync(fd);
    });
}
int s_fstat(int fd, struct stat *st) {
    return held(describe_fd("fstat", fd), [&] { return inner.fstat(fd, st); });
}
int s_fchmod(int fd, mode_t mode) {
    const std::string what = describe_fd("fchmod", fd);
    return held(what, [&] {
        if (active->on_writer()) confine_fd(what, fd);
        return inner.fchmod(fd, mode);
    });
}
int s_stat(int dirfd, const char *path, struct stat *st, int flags) {
    return held(describe_path("stat", dirfd, path),
                [&] { return inner.stat(dirfd, path, st, flags); });
}
int s_mkdir(int dirfd, const char *path, mode_t mode) {
    const std::string what = describe_path("mkdir", dirfd, path);
    return held(what, [&] {
        if (active->on_writer()) confine_path(what, dirfd, path);
        return inner.mkdir(dirfd, path, mode);
    });
}
int s_rename(int dirfd, const char *from, const char *to, bool noreplace) {
    const std::string what = describe_path("rename", dirfd, from) + " -> " + to;
    return held(what, [&] {
        if (active->on_writer()) {
            // Both ends are checked, so moving a file out of the directory leaves one stray and a
            // rename wholly outside leaves two.
            confine_path(what, dirfd, from);
            confine_path(what, dirfd, to);
        }
        return inner.rename(dirfd, from, to, noreplace);
    });
}
int s_unlink(int dirfd, const char *path) {
    const std::string what = describe_path("unlink", dirfd, path);
    return held(what, [&] {
        if (active->on_writer()) confine_path(what, dirfd, path);
        return inner.unlink(dirfd, path);
    });
}
int s_flock(int fd, int operation) {
    return held(describe_fd("flock", fd), [&] { return inner.flock(fd, operation); });
}
int s_list_dir(int dirfd, const char *path, std::vector<std::string> &names) {
    return held(describe_path("list_dir", dirfd, path),
                [&] { return inner.list_dir(dirfd, path, names); });
}

ssize_t s_readlink(const char *path, char *buf, size_t size) {
    return inner.readlink(path, buf, size);
}

// The reader sets the watch up as it makes any call: a step of its own.
int s_watch_dir(int dirfd, const char *path) {
    // Tested before `held`, so a seam without watches fails at once and uses up no step of the
    // schedule.
    if (inner.watch_dir == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return held(describe_path("watch_dir", dirfd, path),
                [&] { return inner.watch_dir(dirfd, path); });
}

// The frame takes the watch's queue without waiting for the disk: never held.
ssize_t s_read_watch(int fd, void *buf, size_t size) {
    if (inner.read_watch == nullptr) {
        errno = EBADF;
        return -1;
    }
    return inner.read_watch(fd, buf, size);
}

// Designated initializers must keep the order in which FsSeam declares its members, and an entry
// left out here would be null.
constexpr FsSeam SCHEDULED = {
    .open = s_open,
    .close = s_close,
    .read = s_read,
    .write = s_write,
    .fsync = s_fsync,
    .fstat = s_fstat,
    .fchmod = s_fchmod,
    .stat = s_stat,
    .mkdir = s_mkdir,
    .rename = s_rename,
    .unlink = s_unlink,
    .flock = s_flock,
    .list_dir = s_list_dir,
    .readlink = s_readlink,
    .watch_dir = s_watch_dir,
    .read_watch = s_read_watch,
};

// at_turn tells the two turns apart by this text: "idle" must stay the same in both places, or an
// idle writer would be parked.
void turn(WriterTurn t) {
    if (t == WriterTurn::TAKE)
        active->at_turn("take the queue");
    else
        active->at_turn("idle");
}

}  // namespace

// The constructing thread becomes the frame thread, so construct this on the thread that will call
// step and settle.
WriterSchedule::WriterSchedule(crash_fs::CrashFs &disk, std::function<bool()> has_work)
    : disk_(disk), has_work_(std::move(has_work)), frame_(std::this_thread::get_id()) {
    active = this;
    // Must come before the swap below: saved afterwards, `inner` would hold the wrappers and each
    // would forward to itself.
    inner = fs;
    fs = SCHEDULED;
    writer_turn = turn;
}

WriterSchedule::~WriterSchedule() {
    // Comes first: a parked writer would otherwise wait for a grant that nobody is left to give.
    run_free();
    fs = inner;
    writer_turn = nullptr;
    active = nullptr;
}

// `state_` stays HELD on the way out, because step has already set it to RUNNING. Clearing
// `granted_` makes one grant worth one call.
void WriterSchedule::park(const std::string &what) {
    std::unique_lock lock(mu_);
    if (free_) return;
    state_ = State::HELD;
    held_at_ = what;
    cv_.notify_all();
    cv_.wait(lock, [&] { return granted_ || free_; });
    granted_ = false;
}

void WriterSchedule::at_call(const std::string &what) { park(what); }

void WriterSchedule::at_turn(const std::string &what) {
    if (what != "idle") return park(what);
    // Under the writer's own lock: only note it, never wait.
    const std::lock_guard lock(mu_);
    // IDLE lasts until the writer parks again, so it may still be read after new work was handed
    // over; settle allows for that.
    state_ = State::IDLE;
    cv_.notify_all();
}

// Records a stray but does not stop the call, which goes on to the disk. A negative `fd` means the
// call is judged by its `dir_node`.
void WriterSchedule::check_confined(const crash_fs::Call &call, int fd) {
    if (confined_ == 0) return;
    bool inside = false;
    if (fd < 0) {
        inside = call.dir_node == confined_;
    } else {
        const std::uint64_t node = crash_fs::node_of_fd(disk_, fd);
        const auto it = disk_.nodes.find(node);
        // Inside means the directory itself or a file directly in it; a file in a subdirectory is
        // outside.
        inside = it != disk_.nodes.end() &&
                 (node == confined_ ||
                  (it->second.type == crash_fs::NodeType::FILE && it->second.parent == confined_));
        // An fsync of a directory above it changes nothing: it makes the way to it durable.
        if (!inside && it != disk_.nodes.end() && call.path.starts_with("fsync(")) {
            // Climbs from the confined directory to node 1. With 5 confined under 3 under 1, an
            // fsync of 3 matches on the second round, while one of an unrelated 8 is compared with
            // 5, 3 and 1 and stays a stray.
            for (std::uint64_t up = confined_; !inside; up = disk_.nodes.at(up).parent) {
                inside = up == node;
                if (up == 1) break;
            }
        }
    }
    if (!inside) strays_.push_back({call.path});
}

bool WriterSchedule::settle() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, STUCK, [&] { return free_ || state_ != State::RUNNING; }))
        throw std::runtime_error("the writer never reached its next step after " + held_at_);
    if (free_) return false;
    if (state_ == State::HELD) return true;
    lock.unlock();
    // Idle, or not started: asked without the lock, which the writer's lock comes before.
    if (!has_work_()) return false;
    lock.lock();
    // Waits for HELD, not merely for something other than RUNNING: the state is still IDLE or NONE
    // until the writer wakes up and parks.
    if (!cv_.wait_for(lock, STUCK, [&] { return free_ || state_ == State::HELD; }))
        throw std::runtime_error("the writer was handed work and never took it");
    return !free_;
}

bool WriterSchedule::step() {
    {
        const std::lock_guard lock(mu_);
        if (state_ != State::HELD || free_) return false;
        trace_.push_back("writer: " + held_at_);
        // Set here, under the same lock as the grant, and not by the writer when it wakes.
        // Otherwise the settle below could still see the old HELD and return before the writer had
        // moved.
        state_ = State::RUNNING;
        granted_ = true;
    }
    cv_.notify_all();
    // The result is dropped: a step was made even if the writer is idle after it.
    settle();
    return true;
}

void WriterSchedule::drain() {
    while (settle()) step();
}

// Cannot be undone, and returns without waiting for the writer.
void WriterSchedule::run_free() {
    {
        const std::lock_guard lock(mu_);
        free_ = true;
    }
    cv_.notify_all();
}

std::string WriterSchedule::held_at() const {
    const std::lock_guard lock(mu_);
    // `held_at_` keeps its text after the grant, for the timeout message in settle, so the state
    // decides whether it is current.
    return state_ == State::HELD ? held_at_ : "";
}

// `thread_` is declared after the mutex, the condition variable and the flags, so main finds them
// built. No job can run before start is called, by which time `id_` is set too.
HeldThread::HeldThread() : thread_([this] { main(); }), id_(thread_.get_id()) {}

HeldThread::~HeldThread() {
    run_free();
    {
        const std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void HeldThread::main() {
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || job_ != nullptr; });
        if (stop_) return;
        const std::function<void()> job = std::move(job_);
        // A moved-from std::function may still hold something; without this the wait above could
        // take it for another job.
        job_ = nullptr;
        // The job's seam calls lock `mu_` in park, so it has to run unlocked.
        lock.unlock();
        job();
        lock.lock();
        state_ = State::IDLE;
        cv_.notify_all();
    }
}

// The caller sets RUNNING under this same lock first, or the wait would end at once on the old
// state.
void HeldThread::wait_settled(std::unique_lock<std::mutex> &lock) {
    if (!cv_.wait_for(lock, STUCK, [&] { return state_ != State::RUNNING; }))
        throw std::runtime_error("the held thread never reached its next step after " + held_at_);
}

void HeldThread::start(std::function<void()> job) {
    std::unique_lock lock(mu_);
    if (state_ != State::IDLE) throw std::logic_error("the held thread is busy");
    job_ = std::move(job);
    state_ = State::RUNNING;
    held_at_ = "its start";
    cv_.notify_all();
    wait_settled(lock);
}

bool HeldThread::busy() const {
    const std::lock_guard lock(mu_);
    return state_ != State::IDLE;
}

bool HeldThread::step() {
    std::unique_lock lock(mu_);
    if (state_ != State::HELD) return false;
    state_ = State::RUNNING;
    granted_ = true;
    cv_.notify_all();
    wait_settled(lock);
    return true;
}

void HeldThread::finish() {
    while (step()) {
    }
}

void HeldThread::run_free() {
    std::unique_lock lock(mu_);
    free_ = true;
    cv_.notify_all();
    // A timeout is not thrown, as the destructor calls this.
    cv_.wait_for(lock, STUCK, [&] { return state_ == State::IDLE; });
}

std::string HeldThread::held_at() const {
    const std::lock_guard lock(mu_);
    return state_ == State::HELD ? held_at_ : "";
}

void HeldThread::park(const std::string &what) {
    std::unique_lock lock(mu_);
    if (free_) return;
    state_ = State::HELD;
    held_at_ = what;
    cv_.notify_all();
    cv_.wait(lock, [&] { return granted_ || free_; });
    granted_ = false;
    // step has set this already, but run_free has not: it lets a held call go without touching the
    // state.
    state_ = State::RUNNING;
}

std::size_t every_schedule(std::size_t bound, const std::function<bool(const Chooser &)> &run) {
    std::vector<std::vector<bool>> todo = {{}};
    std::size_t count = 0;
    while (!todo.empty()) {
        const std::vector<bool> prefix = std::move(todo.back());
        todo.pop_back();
        std::vector<bool> taken;
        std::vector<std::size_t> preempted;  // preemptions before each point
        std::size_t preemptions = 0;
        const Chooser follow = [&](std::size_t point, std::size_t) {
            const bool frame = point < prefix.size() && prefix[point];
            taken.push_back(frame);
            preempted.push_back(preemptions);
            preemptions += frame ? 1 : 0;
            return frame;
        };
        ++count;
        if (!run(follow)) return count;
        // Each point past the prefix where the writer went on could have preempted it.
        for (std::size_t j = taken.size(); j-- > prefix.size();) {
            // `preempted[j]` counts the preemptions before point j, so a child has at most `bound`
            // including its own. Children start past the prefix, which keeps a schedule from being
            // made twice.
            if (taken[j] || preempted[j] >= bound) continue;
            std::vector<bool> child(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(j));
            child.push_back(true);
            todo.push_back(std::move(child));
        }
    }
    return count;
}

Chooser random_schedule(std::uint32_t seed) {
    // std::function must be copyable. Copies share this engine and so continue one sequence
    // instead of each starting again.
    auto engine = std::make_shared<std::mt19937>(seed);
    // Runs from 0.03 to 0.69 in twelve steps; seed 5 gives 0.33.
    const double p = 0.03 + 0.06 * static_cast<double>(seed % 12);
    return
        [engine, p](std::size_t, std::size_t) { return std::bernoulli_distribution(p)(*engine); };
}

}  // namespace schedule
