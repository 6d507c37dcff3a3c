// An in-memory file system behind the FsSeam, for tests: POSIX meaning for every call of the
// seam, a record of every call, errors injected on chosen calls, a cut that stops the run at a
// chosen call, and a model of what a power cut leaves on the disk.
//
// Paths are relative to a notional working directory (node 1); a leading "/" means the same
// place. Directories, regular files and symbolic links exist; permissions are checked for the
// owner only and only when `check_permissions` is set (the default acts as root).
//
// The crash model, the weakest that POSIX allows for these calls:
// - Data: a regular file keeps what its last fsync made durable, plus some of what was written
//   since. A file created or truncated (O_TRUNC) since its last fsync keeps a prefix of its
//   current contents, possibly empty; otherwise each 4 KiB page that changed in place keeps
//   either its old or its new bytes, and bytes appended keep a prefix.
// - Names: each directory keeps a prefix of the operations on its entries (create, mkdir,
//   rename, unlink) made since its last fsync, applied in order. A rename between two
//   directories survives only when both directories keep it, and an fsync of either one makes
//   it durable in both.
// Fsync of a file does not make its name durable, and fsync of a directory does not make the
// data of its files durable. Modes set by open, mkdir and fchmod are kept as set.
//
// Directory watches (watch_dir, read_watch) queue inotify events as the kernel would for the
// mask the seam asks for: names made, removed, renamed out of and into a watched directory
// (one cookie for both halves), files in it written, and the directory's own move or removal.
// Changes made outside the seam (move_path, put_file, remove_path) are seen too: they stand
// for another program.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fs_call.h"

namespace crash_fs {

using Op = FsCall;
inline const char *op_name(Op op) { return fs_call_name(op); }

// One call through the seam, as it was made and what it gave.
struct Call {
    std::uint64_t number = 0;  // 1 for the first call of the run
    Op op = Op::OPEN;
    // The path given (after the path of its directory descriptor, if any), or for a call on a
    // descriptor the path it was opened by.
    std::string path;
    std::string target;  // rename's new name
    int fd = -1;
    int dirfd = AT_FDCWD;        // of a call that names a path
    std::uint64_t dir_node = 0;  // the directory that path is relative to (1: working dir)
    std::uint64_t node = 0;      // for a call on a descriptor, the node it is open on
    int flags = 0;          // open's flags, flock's operation, rename's noreplace, stat's flags
    mode_t mode = 0;        // open's, mkdir's and fchmod's mode
    std::size_t count = 0;  // bytes asked of read and write
    long result = 0;        // what the call returned
    int err = 0;            // errno after a failure, else 0
};

// Thrown by the call numbered `cut_at` before it takes effect: the run stops there as if the
// power went. Later calls (say, from destructors while it unwinds) fail with EIO and change
// nothing.
struct Cut {
    std::uint64_t call;
};

enum class NodeType : std::uint8_t { DIR, FILE, LINK };

// A change to one directory's entries: each name is set to a node, or removed when 0.
struct DirOp {
    std::vector<std::pair<std::string, std::uint64_t>> changes;
    std::uint64_t group = 0;  // non-zero: half of a rename between two directories
};

struct Node {
    NodeType type = NodeType::FILE;
    mode_t mode = 0;  // permission bits only
    std::uint64_t parent = 1;

    // Regular file: its contents now, and as the disk holds them.
    std::vector<unsigned char> data;
    std::vector<unsigned char> synced;
    bool fresh = false;  // created or truncated since its last fsync

    std::string link_target;

    // Directory: its entries now, as the disk holds them, and the changes in between.
    std::map<std::string, std::uint64_t> entries;
    std::map<std::string, std::uint64_t> synced_entries;
    std::vector<DirOp> pending;

    int links = 0;  // names that refer to it now
    int opens = 0;  // descriptors open on it
};

// An open file description; each descriptor has its own.
struct OpenFile {
    std::uint64_t node = 0;
    int flags = 0;
    std::size_t offset = 0;
    int lock = 0;  // 0, LOCK_SH or LOCK_EX
    std::string path;
};

// A watch of a directory node: its queued events, each a whole struct inotify_event with its
// padded name.
struct Watch {
    std::uint64_t dir = 0;
    std::deque<std::vector<unsigned char>> events;
    bool gone = false;  // its directory was removed: IN_IGNORED is queued, nothing more
};

// Says whether a call fails with an injected error: the errno to fail with, or 0.
using Injector = std::function<int(const Call &)>;

struct CrashFs {
    std::map<std::uint64_t, Node> nodes;  // node 1 is the working directory
    std::uint64_t next_node = 2;
    std::uint64_t next_group = 1;
    std::map<int, OpenFile> files;
    std::map<int, Watch> watches;  // by descriptor, which no open file shares
    std::uint32_t next_cookie = 1;
    std::vector<Call> calls;
    std::uint64_t cut_at = 0;  // 0: never
    bool cut = false;          // the cut call was reached
    Injector inject;
    mode_t umask = 022;
    std::size_t capacity = SIZE_MAX;  // bytes of file data the disk can hold
    bool check_permissions = false;
};

// A disk holding only the working directory, mode 0755.
CrashFs empty_fs();

// Routes `fs` to the double until the guard goes. One double at a time.
struct Installed {
    explicit Installed(CrashFs &disk);
    ~Installed();
    Installed(const Installed &) = delete;
    Installed &operator=(const Installed &) = delete;
};

// Picks one of `options` outcomes (0 .. options - 1). In every choice 0 loses the most
// (keeps nothing unsynced) and options - 1 keeps the most.
using Chooser = std::function<std::size_t(std::size_t options)>;
Chooser keep_nothing();
Chooser keep_everything();
Chooser random_choices(std::uint32_t seed);

// What the disk holds after a power cut, given the choices: only the nodes reachable from the
// working directory, everything durable, no descriptor open, no call recorded. Settings
// (umask, capacity, permissions) carry over; the cut and the injector do not.
CrashFs crash(const CrashFs &disk, const Chooser &choose);

// An injector failing the call numbered `number` with `err`.
Injector fail_call(std::uint64_t number, int err);
// An injector failing every call of `op` whose path ends with `suffix` with `err`.
Injector fail_op(Op op, const std::string &suffix, int err);

// Setting up and looking at a disk without going through the seam (nothing is recorded).
// Everything put is durable at once; missing parents are made.
void put_dir(CrashFs &disk, const std::string &path, mode_t mode = 0755);
void put_file(CrashFs &disk, const std::string &path, const std::vector<unsigned char> &bytes,
              mode_t mode = 0644);
void put_symlink(CrashFs &disk, const std::string &path, const std::string &target);
// Renames as another program would, outside the seam (nothing is recorded) and not made
// durable. 0 or an errno.
int move_path(CrashFs &disk, const std::string &from, const std::string &to);
// Removes a file as another program would, outside the seam and not made durable. 0 or an
// errno.
int remove_path(CrashFs &disk, const std::string &path);
// Makes the directory's entries durable, as another program's fsync of it would (with them,
// every change to its names made before).
void sync_dir_at(CrashFs &disk, const std::string &path);
// The node at a path (following links), or 0.
std::uint64_t node_at(const CrashFs &disk, const std::string &path);
// Makes everything durable, as a sync(2) would.
void sync_all(CrashFs &disk);

// The node at a path (following links when `follow`), if any.
const Node *find(const CrashFs &disk, const std::string &path, bool follow = true);
// The contents of a regular file, following links.
std::optional<std::vector<unsigned char>> contents(const CrashFs &disk, const std::string &path);
// The names in a directory, sorted; empty when it is not one.
std::vector<std::string> names(const CrashFs &disk, const std::string &path);

// The node a descriptor is open on, or 0.
std::uint64_t node_of_fd(const CrashFs &disk, int fd);
// What a power cut now would surely leave of the file `name` in directory node `dir`: nothing
// when its name is not durable, else the data its last fsync made durable.
std::optional<std::vector<unsigned char>> durable_contents(const CrashFs &disk, std::uint64_t dir,
                                                           const std::string &name);

// The recorded calls of one kind.
std::size_t count_calls(const CrashFs &disk, Op op);
// One line per recorded call, for a failure message.
std::string describe(const Call &call);

}  // namespace crash_fs
