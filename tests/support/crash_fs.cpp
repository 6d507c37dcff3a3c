/*
 * Keeps a file system in memory that can lose power at a chosen call. Each recorded seam call goes
 * through run(), which numbers it, may cut or inject an error, and otherwise runs the matching do_
 * function on the active disk. Changes show at once in data and entries, while synced and
 * synced_entries hold what is durable; directory changes wait in pending until a sync. crash()
 * builds the disk found after a power cut from the durable state plus whatever the Chooser lets
 * through. An Installed object must be alive while seam calls are made, because they use the
 * active pointer.
 */
#include "crash_fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "world/disk/fs_seam.h"

namespace crash_fs {

namespace {

// Node numbers start above 0 because 0 means "no node" in Where, in DirOp changes and in
// set_entry().
constexpr std::uint64_t ROOT = 1;
constexpr int MAX_LINKS = 40;  // as Linux: more links than this on one lookup is a loop
// The unit in which surviving_data() keeps or loses overwritten bytes, also reported as the block
// size.
constexpr std::size_t PAGE = 4096;

// Where a path leads: the directory holding its last name, the name, and what it names.
struct Where {
    // A positive errno, or 0. The do_ functions negate it for their own result.
    int err = 0;
    // Filled in together with name even when the last name is absent, so that a create or rename
    // knows where to put the new entry.
    std::uint64_t dir = 0;
    std::string name;
    std::uint64_t node = 0;  // 0 when the name is absent
    bool must_dir = false;   // the path ended in "/"
};

// Leaves node at 0. do_mkdir() and do_rename() use that to tell a broken path from a last name
// that exists but is not a directory.
Where failed(int err) {
    Where w;
    w.err = err;
    return w;
}

bool is_dot(const std::string &name) { return name == "." || name == ".."; }

// Drops empty parts and "." but keeps "..": "/a//./b/" gives "a" and "b". A trailing slash is lost
// here, so resolve_from() looks for it beforehand.
std::vector<std::string> split(const std::string &path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// Callers pass owner bits only; group and other bits play no part. With check_permissions off
// everything is allowed.
bool may(const CrashFs &d, const Node &n, mode_t bit) {
    return !d.check_permissions || (n.mode & bit) != 0;
}

// Walks the path one name at a time from the root or from `start`. A missing last name is no
// error: node stays 0 with dir and name set. A missing middle name is ENOENT. Links are resolved
// by recursion, one level deeper each, so a link to itself ends with ELOOP at depth 41.
Where resolve_from(const CrashFs &d, std::uint64_t start, const std::string &path, bool follow_last,
                   int depth) {
    Where w;
    if (path.empty()) {
        w.err = ENOENT;
        return w;
    }
    if (depth > MAX_LINKS) {
        w.err = ELOOP;
        return w;
    }
    w.must_dir = path.back() == '/';
    // A trailing slash asks for the directory behind a link, so "link/" follows the link even for
    // calls that otherwise would not.
    if (w.must_dir) follow_last = true;
    std::uint64_t cur = path.front() == '/' ? ROOT : start;
    const std::vector<std::string> parts = split(path);
    // "/" and "." have no names left after splitting. The name "." lets do_rename() and do_rmdir()
    // refuse them through is_dot().
    if (parts.empty()) {
        w.dir = cur;
        w.name = ".";
        w.node = cur;
        return w;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Node &dir = d.nodes.at(cur);
        if (dir.type != NodeType::DIR) {
            w.err = ENOTDIR;
            return w;
        }
        // Search permission is needed on each directory a name is looked up in, the last one
        // included.
        if (!may(d, dir, S_IXUSR)) {
            w.err = EACCES;
            return w;
        }
        const std::string &part = parts[i];
        const bool last = i + 1 == parts.size();
        std::uint64_t child = 0;
        // The root is its own parent, so ".." at the top stays there.
        if (part == "..") {
            child = dir.parent;
        } else if (auto it = dir.entries.find(part); it != dir.entries.end()) {
            child = it->second;
        }
        if (last) {
            if (child != 0 && d.nodes.at(child).type == NodeType::LINK && follow_last) {
                // A link's target is relative to the directory holding the link, hence `cur`. The
                // result carries the target's own dir and name, so creating through a dangling
                // link makes the file where the link points.
                Where target = resolve_from(d, cur, d.nodes.at(child).link_target, true, depth + 1);
                target.must_dir = target.must_dir || w.must_dir;
                if (target.err == 0 && target.must_dir && target.node != 0 &&
                    d.nodes.at(target.node).type != NodeType::DIR)
                    target.err = ENOTDIR;
                return target;
            }
            w.dir = cur;
            w.name = part;
            w.node = child;
            // dir, name and node stay filled in beside the error, unlike the failures further up
            // the path.
            if (w.must_dir && child != 0 && d.nodes.at(child).type != NodeType::DIR)
                w.err = ENOTDIR;
            return w;
        }
        if (child == 0) {
            w.err = ENOENT;
            return w;
        }
        const Node &next = d.nodes.at(child);
        if (next.type == NodeType::LINK) {
            // A link in the middle of a path must lead to an existing directory, so unlike a last
            // name its target may not be absent.
            const Where target = resolve_from(d, cur, next.link_target, true, depth + 1);
            if (target.err != 0) return failed(target.err);
            if (target.node == 0) return failed(ENOENT);
            if (d.nodes.at(target.node).type != NodeType::DIR) return failed(ENOTDIR);
            cur = target.node;
        } else if (next.type == NodeType::DIR) {
            cur = child;
        } else {
            w.err = ENOTDIR;
            return w;
        }
    }
    return w;  // not reached
}

Where resolve(const CrashFs &d, const std::string &path, bool follow_last) {
    return resolve_from(d, ROOT, path, follow_last, 0);
}

// The directory a call's path is relative to: the working directory for AT_FDCWD, else the
// directory open on `dirfd`. 0 with `err` set when there is none.
std::uint64_t start_of(const CrashFs &d, int dirfd, int &err) {
    if (dirfd == AT_FDCWD) return ROOT;
    const auto it = d.files.find(dirfd);
    if (it == d.files.end()) {
        err = EBADF;
        return 0;
    }
    if (d.nodes.at(it->second.node).type != NodeType::DIR) {
        err = ENOTDIR;
        return 0;
    }
    return it->second.node;
}

Where resolve_at(const CrashFs &d, int dirfd, const std::string &path, bool follow_last) {
    int err = 0;
    const std::uint64_t start = start_of(d, dirfd, err);
    if (start == 0) return failed(err);
    return resolve_from(d, start, path, follow_last, 0);
}

// The node starts without a name; set_entry() gives it one and counts the link. Numbers come from
// a counter that only goes up, so a removed node's number is not handed out again.
std::uint64_t new_node(CrashFs &d, NodeType type, mode_t mode, std::uint64_t parent) {
    const std::uint64_t id = d.next_node++;
    Node &n = d.nodes[id];
    n.type = type;
    n.mode = mode & 07777;
    n.parent = parent;
    return id;
}

// Sets (node != 0) or removes a live entry, keeping the link counts.
void set_entry(CrashFs &d, std::uint64_t dir, const std::string &name, std::uint64_t node) {
    auto &entries = d.nodes.at(dir).entries;
    if (auto it = entries.find(name); it != entries.end()) {
        --d.nodes.at(it->second).links;
        entries.erase(it);
    }
    if (node != 0) {
        entries[name] = node;
        ++d.nodes.at(node).links;
    }
}

// Replays one operation on a plain name table, with node 0 meaning removal. It leaves link counts
// alone; crash() counts them afresh.
void apply(std::map<std::string, std::uint64_t> &entries, const DirOp &op) {
    for (const auto &[name, node] : op.changes) {
        if (node == 0)
            entries.erase(name);
        else
            entries[name] = node;
    }
}

// The watches' queues are the kernel's: the frame takes them while the writer runs freely at
// quit, so they have a lock of their own (one for every double: one is installed at a time).
std::mutex watch_mu;

// Queues an event on every watch of directory `dir`; the name is padded with zeros to a
// whole number of event records, as the kernel pads it.
void notify(CrashFs &d, std::uint64_t dir, std::uint32_t mask, const std::string &name,
            std::uint32_t cookie = 0) {
    constexpr std::size_t RECORD = sizeof(inotify_event);
    // Adding a whole record before rounding down leaves room for at least one closing zero. With
    // 16-byte records a name of 5 bytes takes 16, and one of 16 bytes takes 32.
    const std::size_t len = name.empty() ? 0 : (name.size() + RECORD) / RECORD * RECORD;
    const std::lock_guard lock(watch_mu);
    for (auto &[fd, w] : d.watches) {
        if (w.dir != dir || w.gone) continue;
        inotify_event e{};
        // Each watch descriptor here covers a single directory, so one watch number is enough.
        e.wd = 1;
        e.mask = mask;
        e.cookie = cookie;
        e.len = static_cast<std::uint32_t>(len);
        std::vector<unsigned char> record(RECORD + len, 0);
        std::memcpy(record.data(), &e, RECORD);
        std::memcpy(record.data() + RECORD, name.data(), name.size());
        w.events.push_back(std::move(record));
    }
}

std::uint32_t dir_bit(const CrashFs &d, std::uint64_t node) {
    return d.nodes.at(node).type == NodeType::DIR ? IN_ISDIR : 0;
}

// The watched directory itself was removed: its watches say so, then end.
void notify_removed(CrashFs &d, std::uint64_t dir) {
    // Both events must be queued before the watches are marked gone, because notify() skips those.
    // notify() also takes watch_mu itself, so the lock below may only be taken afterwards.
    notify(d, dir, IN_DELETE_SELF, "");
    notify(d, dir, IN_IGNORED, "");
    const std::lock_guard lock(watch_mu);
    for (auto &[fd, w] : d.watches)
        if (w.dir == dir) w.gone = true;
}

// A file's bytes changed: every directory naming it hears of it, by each of its names.
void notify_written(CrashFs &d, std::uint64_t file) {
    const Node &n = d.nodes.at(file);
    // A file without a name can still be written through an open descriptor, but no directory
    // hears of it.
    if (n.links <= 0) return;
    const auto dir = d.nodes.find(n.parent);
    if (dir == d.nodes.end()) return;
    std::vector<std::string> names;
    for (const auto &[name, id] : dir->second.entries)
        if (id == file) names.push_back(name);
    for (const std::string &name : names) notify(d, n.parent, IN_MODIFY, name);
}

// Makes durable the first `count` pending operations of a directory.
void sync_dir_prefix(CrashFs &d, std::uint64_t dir, std::size_t count);

// Makes durable every pending operation of a directory, and with a rename between two
// directories the other directory's operations up to its half of it.
void sync_dir(CrashFs &d, std::uint64_t dir) {
    sync_dir_prefix(d, dir, d.nodes.at(dir).pending.size());
}

void sync_dir_prefix(CrashFs &d, std::uint64_t dir, std::size_t count) {
    Node &n = d.nodes.at(dir);
    // The operations are taken out of pending before the other halves are looked up. The recursion
    // searches pending for the same group, and a half still listed there would send it back and
    // forth without end.
    std::vector<DirOp> done(n.pending.begin(), n.pending.begin() + count);
    n.pending.erase(n.pending.begin(), n.pending.begin() + count);
    for (const DirOp &op : done) apply(n.synced_entries, op);
    for (const DirOp &op : done) {
        if (op.group == 0) continue;
        for (auto &[id, other] : d.nodes) {
            if (other.type != NodeType::DIR) continue;
            for (std::size_t i = 0; i < other.pending.size(); ++i)
                if (other.pending[i].group == op.group) {
                    // A directory's operations become durable in order, so the other half brings
                    // along everything queued before it. If it sits at index 2, the first three
                    // operations are synced, and renames among them pull in further directories.
                    sync_dir_prefix(d, id, i + 1);
                    break;
                }
        }
    }
}

// An unlinked file goes on taking space until its last descriptor is closed.
std::size_t used_bytes(const CrashFs &d) {
    std::size_t used = 0;
    for (const auto &[id, n] : d.nodes)
        if (n.type == NodeType::FILE && (n.links > 0 || n.opens > 0)) used += n.data.size();
    return used;
}

// Directories report a fixed size and two links whatever they hold. Blocks are counted in units of
// 512 bytes, rounded up: 513 bytes make 2 blocks.
void fill_stat(const Node &n, std::uint64_t id, struct stat *st) {
    std::memset(st, 0, sizeof *st);
    mode_t type = S_IFREG;
    off_t size = static_cast<off_t>(n.data.size());
    if (n.type == NodeType::DIR) {
        type = S_IFDIR;
        size = 4096;
    } else if (n.type == NodeType::LINK) {
        type = S_IFLNK;
        size = static_cast<off_t>(n.link_target.size());
    }
    st->st_dev = 1;
    st->st_ino = id;
    st->st_mode = type | n.mode;
    st->st_nlink = n.type == NodeType::DIR ? 2 : std::max(n.links, 0);
    st->st_size = size;
    st->st_blksize = PAGE;
    st->st_blocks = (size + 511) / 512;
}

// The operations. Each returns its result, or minus the errno of its failure.

long do_open(CrashFs &d, int dirfd, const char *path, const std::string &shown, int flags,
             mode_t mode) {
    const int access = flags & O_ACCMODE;
    const bool create = (flags & O_CREAT) != 0;
    const bool exclusive = create && (flags & O_EXCL) != 0;
    // An exclusive create must not follow a link in last place: the link itself counts as existing
    // and gives EEXIST, even if it dangles.
    const Where w = resolve_at(d, dirfd, path, (flags & O_NOFOLLOW) == 0 && !exclusive);
    if (w.err != 0) return -w.err;
    std::uint64_t id = w.node;
    if (id == 0) {
        if (!create) return -ENOENT;
        if (w.must_dir) return -EISDIR;
        if (!may(d, d.nodes.at(w.dir), S_IWUSR)) return -EACCES;
        // The new file's mode is not checked against the requested access, so a file created
        // read-only can still be written through the descriptor that made it.
        id = new_node(d, NodeType::FILE, mode & ~d.umask, w.dir);
        // Until the first fsync nothing of the content is certain, and surviving_data() may keep
        // any leading part of it.
        d.nodes.at(id).fresh = true;
        set_entry(d, w.dir, w.name, id);
        // The name is visible at once through set_entry() but durable only when this operation is
        // synced.
        d.nodes.at(w.dir).pending.push_back(DirOp{{{w.name, id}}});
        notify(d, w.dir, IN_CREATE, w.name);
    } else {
        if (exclusive) return -EEXIST;
        Node &n = d.nodes.at(id);
        // A link gets this far only with O_NOFOLLOW, which Linux answers with ELOOP.
        if (n.type == NodeType::LINK) return -ELOOP;
        if ((flags & O_DIRECTORY) != 0 && n.type != NodeType::DIR) return -ENOTDIR;
        if (n.type == NodeType::DIR && access != O_RDONLY) return -EISDIR;
        if (access != O_WRONLY && !may(d, n, S_IRUSR)) return -EACCES;
        if (access != O_RDONLY && !may(d, n, S_IWUSR)) return -EACCES;
        if ((flags & O_TRUNC) != 0 && access != O_RDONLY && n.type == NodeType::FILE) {
            n.data.clear();
            // Truncating makes the file fresh again, so a crash before the next fsync may leave it
            // empty: the earlier synced bytes no longer count.
            n.fresh = true;
            notify_written(d, id);
        }
    }
    // The lowest free number from 3 up, above the three standard streams. Files and watches share
    // one number space, so close can tell them apart by number alone.
    int fd = 3;
    while (d.files.count(fd) != 0 || d.watches.count(fd) != 0) ++fd;
    d.files[fd] = OpenFile{.node = id, .flags = flags, .offset = 0, .lock = 0, .path = shown};
    ++d.nodes.at(id).opens;
    return fd;
}

long do_close(CrashFs &d, int fd) {
    {
        const std::lock_guard lock(watch_mu);
        // Watches are tried first, under their lock, since another thread may be emptying a queue.
        // Events not yet read go with the watch.
        if (d.watches.erase(fd) != 0) return 0;
    }
    auto it = d.files.find(fd);
    if (it == d.files.end()) return -EBADF;
    --d.nodes.at(it->second.node).opens;
    d.files.erase(it);
    return 0;
}

long do_read(CrashFs &d, int fd, void *buf, std::size_t count) {
    auto it = d.files.find(fd);
    if (it == d.files.end() || (it->second.flags & O_ACCMODE) == O_WRONLY) return -EBADF;
    OpenFile &f = it->second;
    const Node &n = d.nodes.at(f.node);
    if (n.type == NodeType::DIR) return -EISDIR;
    // The offset can lie past the end when another descriptor truncated the file; that reads as
    // end of file too.
    if (f.offset >= n.data.size()) return 0;
    const std::size_t got = std::min(count, n.data.size() - f.offset);
    std::memcpy(buf, n.data.data() + f.offset, got);
    f.offset += got;
    return static_cast<long>(got);
}

long do_write(CrashFs &d, int fd, const void *buf, std::size_t count) {
    auto it = d.files.find(fd);
    if (it == d.files.end() || (it->second.flags & O_ACCMODE) == O_RDONLY) return -EBADF;
    OpenFile &f = it->second;
    Node &n = d.nodes.at(f.node);
    // Append mode moves to the current end before each write, wherever the offset stood.
    if ((f.flags & O_APPEND) != 0) f.offset = n.data.size();
    if (count == 0) return 0;
    const std::size_t end = f.offset + count;
    std::size_t wanted = count;
    if (end > n.data.size()) {
        const std::size_t used = used_bytes(d);
        // On a full disk the write is cut short before it fails. With capacity 100, 90 bytes used
        // and 30 to append, room is 10 and grow is 30, so 30 - (30 - 10) = 10 bytes are written.
        // The next attempt has no room and gets ENOSPC.
        const std::size_t room = used >= d.capacity ? 0 : d.capacity - used;
        const std::size_t grow = end - n.data.size();
        if (grow > room) wanted = count - (grow - room);
        // When the offset lies beyond the end by more than the room left, the subtraction above
        // wraps around; the second test catches that case before `wanted` is used.
        if (wanted == 0 || f.offset > n.data.size() + room) return -ENOSPC;
    }
    // Growing the vector fills a gap between the old end and the offset with zeros.
    if (f.offset + wanted > n.data.size()) n.data.resize(f.offset + wanted);
    std::memcpy(n.data.data() + f.offset, buf, wanted);
    f.offset += wanted;
    notify_written(d, f.node);
    return static_cast<long>(wanted);
}

long do_fsync(CrashFs &d, int fd) {
    auto it = d.files.find(fd);
    if (it == d.files.end()) return -EBADF;
    Node &n = d.nodes.at(it->second.node);
    // Syncing a file makes its bytes durable but not its name. The name needs an fsync of the
    // directory that holds it, as the two kinds of state are kept apart.
    if (n.type == NodeType::DIR) {
        sync_dir(d, it->second.node);
    } else {
        n.synced = n.data;
        n.fresh = false;
    }
    return 0;
}

long do_fstat(CrashFs &d, int fd, struct stat *st) {
    auto it = d.files.find(fd);
    if (it == d.files.end()) return -EBADF;
    fill_stat(d.nodes.at(it->second.node), it->second.node, st);
    return 0;
}

long do_fchmod(CrashFs &d, int fd, mode_t mode) {
    auto it = d.files.find(fd);
    if (it == d.files.end()) return -EBADF;
    // Modes have no pending state: crash() copies the mode as it stands. Descriptors already open
    // keep their access, as permissions are checked only at open.
    d.nodes.at(it->second.node).mode = mode & 07777;
    return 0;
}

long do_stat(CrashFs &d, int dirfd, const char *path, struct stat *st, bool follow) {
    const Where w = resolve_at(d, dirfd, path, follow);
    if (w.err != 0) return -w.err;
    if (w.node == 0) return -ENOENT;
    fill_stat(d.nodes.at(w.node), w.node, st);
    return 0;
}

long do_mkdir(CrashFs &d, int dirfd, const char *path, mode_t mode) {
    const Where w = resolve_at(d, dirfd, path, false);
    // A path such as "file/" resolves to ENOTDIR with the node set. Something is there already, so
    // the answer is EEXIST.
    if (w.err != 0) return w.err == ENOTDIR && w.node != 0 ? -EEXIST : -w.err;
    if (w.node != 0) return -EEXIST;
    if (!may(d, d.nodes.at(w.dir), S_IWUSR)) return -EACCES;
    const std::uint64_t id = new_node(d, NodeType::DIR, mode & ~d.umask & 0777, w.dir);
    set_entry(d, w.dir, w.name, id);
    d.nodes.at(w.dir).pending.push_back(DirOp{{{w.name, id}}});
    notify(d, w.dir, IN_CREATE | IN_ISDIR, w.name);
    return 0;
}

// Climbs the parent links, counting a directory as inside itself. The root has to end the loop
// because it is its own parent.
bool inside(const CrashFs &d, std::uint64_t dir, std::uint64_t ancestor) {
    for (std::uint64_t cur = dir;; cur = d.nodes.at(cur).parent) {
        if (cur == ancestor) return true;
        if (cur == ROOT) return false;
    }
}

long do_rename(CrashFs &d, int dirfd, const char *from, const char *to, bool noreplace) {
    const Where src = resolve_at(d, dirfd, from, false);
    if (src.err != 0) return -src.err;
    if (src.node == 0) return -ENOENT;
    const Where dst = resolve_at(d, dirfd, to, false);
    if (dst.err != 0 && !(dst.err == ENOTDIR && dst.node != 0)) return -dst.err;
    if (is_dot(src.name) || is_dot(dst.name) || src.node == ROOT) return -EINVAL;
    // This comes before the same-node test, so renaming a file onto itself with noreplace is an
    // error rather than a success.
    if (dst.node != 0 && noreplace) return -EEXIST;
    // Both names already lead to the same node, so both are left in place, as rename(2) does.
    if (dst.node == src.node) return 0;
    const Node &moved = d.nodes.at(src.node);
    if (moved.type == NodeType::DIR) {
        if (dst.node != 0) {
            const Node &old = d.nodes.at(dst.node);
            if (old.type != NodeType::DIR) return -ENOTDIR;
            if (!old.entries.empty()) return -ENOTEMPTY;
        }
        // A directory moved below itself would be cut off from the root.
        if (inside(d, dst.dir, src.node)) return -EINVAL;
    } else if (dst.node != 0 && d.nodes.at(dst.node).type == NodeType::DIR) {
        return -EISDIR;
    }
    if (!may(d, d.nodes.at(src.dir), S_IWUSR) || !may(d, d.nodes.at(dst.dir), S_IWUSR))
        return -EACCES;
    const std::uint64_t id = src.node;
    const std::uint64_t replaced = dst.node;
    ++d.nodes.at(id).links;  // kept alive across the removal of its old name
    set_entry(d, src.dir, src.name, 0);
    set_entry(d, dst.dir, dst.name, id);
    --d.nodes.at(id).links;
    d.nodes.at(id).parent = dst.dir;
    // Within one directory both changes form a single operation, so a crash keeps the whole rename
    // or none of it, and the target name is never missing in between.
    if (src.dir == dst.dir) {
        d.nodes.at(src.dir).pending.push_back(DirOp{{{src.name, 0}, {dst.name, id}}});
    } else {
        // Two directories each queue their own half. The shared group number lets
        // sync_dir_prefix() and crash() treat the halves as one; 0 stands for an operation without
        // a partner.
        const std::uint64_t group = d.next_group++;
        d.nodes.at(src.dir).pending.push_back(DirOp{{{src.name, 0}}, group});
        d.nodes.at(dst.dir).pending.push_back(DirOp{{{dst.name, id}}, group});
    }
    // Both events carry the same cookie, by which a reader pairs the old name with the new one.
    const std::uint32_t cookie = d.next_cookie++;
    notify(d, src.dir, IN_MOVED_FROM | dir_bit(d, id), src.name, cookie);
    notify(d, dst.dir, IN_MOVED_TO | dir_bit(d, id), dst.name, cookie);
    if (d.nodes.at(id).type == NodeType::DIR) notify(d, id, IN_MOVE_SELF, "");
    if (replaced != 0 && d.nodes.at(replaced).type == NodeType::DIR) notify_removed(d, replaced);
    return 0;
}

long do_unlink(CrashFs &d, int dirfd, const char *path) {
    const Where w = resolve_at(d, dirfd, path, false);
    if (w.err != 0) return -w.err;
    if (w.node == 0) return -ENOENT;
    if (d.nodes.at(w.node).type == NodeType::DIR) return -EISDIR;
    if (!may(d, d.nodes.at(w.dir), S_IWUSR)) return -EACCES;
    // Only the name goes. Open descriptors still reach the node, and a crash that loses the
    // pending removal brings the file back.
    set_entry(d, w.dir, w.name, 0);
    d.nodes.at(w.dir).pending.push_back(DirOp{{{w.name, 0}}});
    notify(d, w.dir, IN_DELETE, w.name);
    return 0;
}

// rmdir(2), for another program: an empty directory goes.
long do_rmdir(CrashFs &d, const char *path) {
    const Where w = resolve_at(d, AT_FDCWD, path, false);
    if (w.err != 0) return -w.err;
    if (w.node == 0) return -ENOENT;
    const Node &n = d.nodes.at(w.node);
    if (n.type != NodeType::DIR) return -ENOTDIR;
    if (!n.entries.empty()) return -ENOTEMPTY;
    if (w.node == ROOT || is_dot(w.name)) return -EBUSY;
    set_entry(d, w.dir, w.name, 0);
    d.nodes.at(w.dir).pending.push_back(DirOp{{{w.name, 0}}});
    notify(d, w.dir, IN_DELETE | IN_ISDIR, w.name);
    notify_removed(d, w.node);
    return 0;
}

// The directory a path names, following links, if the owner may read it: 0, or -errno.
long readable_dir(const CrashFs &d, int dirfd, const char *path, std::uint64_t &dir) {
    const Where w = resolve_at(d, dirfd, path, true);
    if (w.err != 0) return -w.err;
    if (w.node == 0) return -ENOENT;
    const Node &n = d.nodes.at(w.node);
    if (n.type != NodeType::DIR) return -ENOTDIR;
    if (!may(d, n, S_IRUSR)) return -EACCES;
    dir = w.node;
    return 0;
}

// A watch of a directory: a descriptor no open file has.
long do_watch_dir(CrashFs &d, int dirfd, const char *path) {
    std::uint64_t dir = 0;
    if (const long err = readable_dir(d, dirfd, path, dir); err != 0) return err;
    const std::lock_guard lock(watch_mu);
    int fd = 3;
    while (d.files.count(fd) != 0 || d.watches.count(fd) != 0) ++fd;
    d.watches[fd] = Watch{dir, {}, false};
    return fd;
}

// As read(2) of a non-blocking inotify descriptor: whole events that fit, EAGAIN for none,
// EINVAL when the first does not fit.
long do_read_watch(CrashFs &d, int fd, void *buf, std::size_t size) {
    const std::lock_guard lock(watch_mu);
    auto it = d.watches.find(fd);
    if (it == d.watches.end()) return -EBADF;
    std::deque<std::vector<unsigned char>> &queue = it->second.events;
    if (queue.empty()) return -EAGAIN;
    if (queue.front().size() > size) return -EINVAL;
    std::size_t at = 0;
    while (!queue.empty() && at + queue.front().size() <= size) {
        std::memcpy(static_cast<unsigned char *>(buf) + at, queue.front().data(),
                    queue.front().size());
        at += queue.front().size();
        queue.pop_front();
    }
    return static_cast<long>(at);
}

long do_flock(CrashFs &d, int fd, int operation) {
    auto it = d.files.find(fd);
    if (it == d.files.end()) return -EBADF;
    // LOCK_NB makes no difference here, so it is masked off before the kinds are compared.
    const int kind = operation & ~LOCK_NB;
    if (kind == LOCK_UN) {
        it->second.lock = 0;
        return 0;
    }
    if (kind != LOCK_SH && kind != LOCK_EX) return -EINVAL;
    // Locks belong to descriptors, so two opens of one file conflict even within one process. The
    // descriptor's own lock is skipped, which lets it change between shared and exclusive.
    for (const auto &[other_fd, other] : d.files) {
        if (other_fd == fd || other.node != it->second.node || other.lock == 0) continue;
        // One thread cannot wait for itself, so a lock that would block fails at once.
        if (kind == LOCK_EX || other.lock == LOCK_EX) return -EWOULDBLOCK;
    }
    it->second.lock = kind;
    return 0;
}

long do_list_dir(CrashFs &d, int dirfd, const char *path, std::vector<std::string> &out) {
    std::uint64_t dir = 0;
    if (const long err = readable_dir(d, dirfd, path, dir); err != 0) return err;
    out.clear();
    for (const auto &[name, id] : d.nodes.at(dir).entries) out.push_back(name);
    return 0;
}

// The seam's calls, routed to the one installed double.

CrashFs *active = nullptr;

// The common path of the recorded calls. It turns a negative errno from the body into -1 and
// errno, as the callers of the real functions expect, and appends the finished record to d.calls.
template <class Body>
long run(Call call, Body &&body) {
    CrashFs &d = *active;
    // After the cut, calls fail with EIO and are neither numbered nor recorded, so cleanup code
    // that runs while Cut unwinds cannot change the disk.
    if (d.cut) {
        errno = EIO;
        return -1;
    }
    // Numbers start at 1. With cut_at 3, calls 1 and 2 have taken effect, and the third throws
    // before its body runs and is not recorded.
    call.number = d.calls.size() + 1;
    if (call.number == d.cut_at) {
        d.cut = true;
        throw Cut{call.number};
    }
    long result = 0;
    const int injected = d.inject ? d.inject(call) : 0;
    // An injected error replaces the operation: the disk stays untouched, but the call is recorded
    // and uses up its number.
    result = injected != 0 ? -injected : body();
    call.result = result < 0 ? -1 : result;
    call.err = result < 0 ? static_cast<int>(-result) : 0;
    d.calls.push_back(call);
    if (result < 0) {
        errno = call.err;
        return -1;
    }
    return result;
}

// The path as a log line shows it: relative to a directory descriptor, the path that
// directory was opened by, then the name.
std::string shown_path(int dirfd, const char *path) {
    // With a descriptor opened as "/save", the name "a" is shown as "/save/a" and "." as "/save".
    if (dirfd == AT_FDCWD || path[0] == '/') return path;
    const auto it = active->files.find(dirfd);
    const std::string dir =
        it == active->files.end() ? "fd " + std::to_string(dirfd) : it->second.path;
    return std::string(path) == "." ? dir : dir + "/" + path;
}

// The path is not resolved here, so only the starting directory's node is recorded, and that only
// if the descriptor is open.
Call on_path(Op op, int dirfd, const char *path) {
    Call call;
    call.op = op;
    call.path = shown_path(dirfd, path);
    call.dirfd = dirfd;
    if (dirfd == AT_FDCWD)
        call.dir_node = ROOT;
    else if (auto it = active->files.find(dirfd); it != active->files.end())
        call.dir_node = it->second.node;
    return call;
}

// Path and node are looked up before the operation runs, since a close removes the descriptor they
// come from.
Call on_fd(Op op, int fd) {
    Call call;
    call.op = op;
    call.fd = fd;
    if (auto it = active->files.find(fd); it != active->files.end()) {
        call.path = it->second.path;
        call.node = it->second.node;
    }
    return call;
}

int seam_open(int dirfd, const char *path, int flags, mode_t mode) {
    Call call = on_path(Op::OPEN, dirfd, path);
    call.flags = flags;
    call.mode = mode;
    const std::string shown = call.path;
    return static_cast<int>(
        run(call, [&] { return do_open(*active, dirfd, path, shown, flags, mode); }));
}

int seam_close(int fd) {
    return static_cast<int>(run(on_fd(Op::CLOSE, fd), [&] { return do_close(*active, fd); }));
}

ssize_t seam_read(int fd, void *buf, size_t count) {
    Call call = on_fd(Op::READ, fd);
    call.count = count;
    return run(call, [&] { return do_read(*active, fd, buf, count); });
}

ssize_t seam_write(int fd, const void *buf, size_t count) {
    Call call = on_fd(Op::WRITE, fd);
    call.count = count;
    return run(call, [&] { return do_write(*active, fd, buf, count); });
}

int seam_fsync(int fd) {
    return static_cast<int>(run(on_fd(Op::FSYNC, fd), [&] { return do_fsync(*active, fd); }));
}

int seam_fstat(int fd, struct stat *st) {
    return static_cast<int>(run(on_fd(Op::FSTAT, fd), [&] { return do_fstat(*active, fd, st); }));
}

int seam_fchmod(int fd, mode_t mode) {
    Call call = on_fd(Op::FCHMOD, fd);
    call.mode = mode;
    return static_cast<int>(run(call, [&] { return do_fchmod(*active, fd, mode); }));
}

int seam_stat(int dirfd, const char *path, struct stat *st, int flags) {
    // Following and not following are recorded as different operations, so that fail_op() and
    // count_calls() can tell them apart.
    const bool follow = (flags & AT_SYMLINK_NOFOLLOW) == 0;
    Call call = on_path(follow ? Op::STAT : Op::LSTAT, dirfd, path);
    call.flags = flags;
    return static_cast<int>(run(call, [&] { return do_stat(*active, dirfd, path, st, follow); }));
}

int seam_mkdir(int dirfd, const char *path, mode_t mode) {
    Call call = on_path(Op::MKDIR, dirfd, path);
    call.mode = mode;
    return static_cast<int>(run(call, [&] { return do_mkdir(*active, dirfd, path, mode); }));
}

int seam_rename(int dirfd, const char *from, const char *to, bool noreplace) {
    Call call = on_path(Op::RENAME, dirfd, from);
    call.target = shown_path(dirfd, to);
    call.flags = noreplace ? 1 : 0;
    return static_cast<int>(
        run(call, [&] { return do_rename(*active, dirfd, from, to, noreplace); }));
}

int seam_unlink(int dirfd, const char *path) {
    return static_cast<int>(
        run(on_path(Op::UNLINK, dirfd, path), [&] { return do_unlink(*active, dirfd, path); }));
}

int seam_flock(int fd, int operation) {
    Call call = on_fd(Op::FLOCK, fd);
    call.flags = operation;
    return static_cast<int>(run(call, [&] { return do_flock(*active, fd, operation); }));
}

int seam_list_dir(int dirfd, const char *path, std::vector<std::string> &names) {
    return static_cast<int>(run(on_path(Op::LIST_DIR, dirfd, path),
                                [&] { return do_list_dir(*active, dirfd, path, names); }));
}

int seam_watch_dir(int dirfd, const char *path) {
    return static_cast<int>(
        run(on_path(Op::WATCH, dirfd, path), [&] { return do_watch_dir(*active, dirfd, path); }));
}

// Not recorded: it reads the watch's queue, never the disk, and the frame takes it every frame.
ssize_t seam_read_watch(int fd, void *buf, size_t size) {
    // The cut holds here too, although this call is never counted toward cut_at.
    if (active->cut) {
        errno = EIO;
        return -1;
    }
    const long result = do_read_watch(*active, fd, buf, size);
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

// The in-memory disk holds no links.
ssize_t seam_readlink(const char *, char *, size_t) {
    errno = EINVAL;
    return -1;
}

constexpr FsSeam DOUBLE = {
    .open = seam_open,
    .close = seam_close,
    .read = seam_read,
    .write = seam_write,
    .fsync = seam_fsync,
    .fstat = seam_fstat,
    .fchmod = seam_fchmod,
    .stat = seam_stat,
    .mkdir = seam_mkdir,
    .rename = seam_rename,
    .unlink = seam_unlink,
    .flock = seam_flock,
    .list_dir = seam_list_dir,
    .readlink = seam_readlink,
    .watch_dir = seam_watch_dir,
    .read_watch = seam_read_watch,
};

// The data a file keeps after a power cut.
std::vector<unsigned char> surviving_data(const Node &n, const Chooser &choose) {
    // Never synced since it was made or truncated: any leading part may survive. Ten bytes give 11
    // options, lengths 0 to 10.
    if (n.fresh) {
        const std::size_t length = choose(n.data.size() + 1);
        return {n.data.begin(), n.data.begin() + static_cast<std::ptrdiff_t>(length)};
    }
    std::vector<unsigned char> kept = n.synced;
    const std::size_t overlap = std::min(kept.size(), n.data.size());
    // The part both versions share is settled page by page, so old and new pages can end up mixed.
    // With 5000 bytes synced and 6000 live, the pages are 0 to 4095 and 4096 to 4999.
    for (std::size_t start = 0; start < overlap; start += PAGE) {
        const std::size_t end = std::min(start + PAGE, overlap);
        // An unchanged page asks for no choice, so the number of choices depends on the data.
        if (std::equal(kept.begin() + start, kept.begin() + end, n.data.begin() + start)) continue;
        if (choose(2) == 1)
            std::copy(n.data.begin() + start, n.data.begin() + end, kept.begin() + start);
    }
    // Bytes added past the synced length survive as a leading part: the 1000 extra bytes of a file
    // grown from 5000 to 6000 give 1001 options.
    if (n.data.size() > kept.size()) {
        const std::size_t appended = choose(n.data.size() - kept.size() + 1);
        kept.insert(kept.end(), n.data.begin() + static_cast<std::ptrdiff_t>(kept.size()),
                    n.data.begin() + static_cast<std::ptrdiff_t>(kept.size() + appended));
    }
    return kept;
}

// Makes the path's missing directories, durable, and returns the last one.
std::uint64_t put_parents(CrashFs &disk, const std::vector<std::string> &parts, std::size_t count) {
    std::uint64_t cur = ROOT;
    for (std::size_t i = 0; i < count; ++i) {
        Node &dir = disk.nodes.at(cur);
        auto it = dir.entries.find(parts[i]);
        if (it != dir.entries.end()) {
            cur = it->second;
            continue;
        }
        const std::uint64_t id = new_node(disk, NodeType::DIR, 0755, cur);
        set_entry(disk, cur, parts[i], id);
        // Written straight into the durable table, with no pending operation, so the directory
        // outlives any crash.
        disk.nodes.at(cur).synced_entries[parts[i]] = id;
        notify(disk, cur, IN_CREATE | IN_ISDIR, parts[i]);
        cur = id;
    }
    return cur;
}

std::uint64_t put_node(CrashFs &disk, const std::string &path, NodeType type, mode_t mode) {
    const std::vector<std::string> parts = split(path);
    // The path must name something below the root: "/" splits into no parts, and the count would
    // wrap around.
    const std::uint64_t dir = put_parents(disk, parts, parts.size() - 1);
    const bool existed = disk.nodes.at(dir).entries.count(parts.back()) != 0;
    // An existing name gets a new node rather than new bytes in the old one, so descriptors
    // already open keep the old content.
    const std::uint64_t id = new_node(disk, type, mode, dir);
    set_entry(disk, dir, parts.back(), id);
    disk.nodes.at(dir).synced_entries[parts.back()] = id;
    // As a program writing the file would be seen: made, or its bytes written over.
    notify(disk, dir, existed ? IN_MODIFY : IN_CREATE, parts.back());
    return id;
}

}  // namespace

CrashFs empty_fs() {
    CrashFs disk;
    Node &root = disk.nodes[ROOT];
    root.type = NodeType::DIR;
    root.mode = 0755;
    // The root being its own parent is what ends inside() and keeps ".." at the top. No entry
    // names it, so its link is set by hand.
    root.parent = ROOT;
    root.links = 1;
    return disk;
}

// Holds a pointer to the disk, which must therefore outlive this object. There is one active
// pointer, so two of these must not overlap.
Installed::Installed(CrashFs &disk) {
    active = &disk;
    fs = DOUBLE;
}

Installed::~Installed() {
    // The real functions go back in before the pointer is cleared, the reverse of the
    // constructor's order.
    fs = real_fs();
    active = nullptr;
}

// A Chooser is given the number of options, at least 1, and returns an index below it. Option 0 is
// the least that can survive: no pending operation, no changed page, no appended byte.
Chooser keep_nothing() {
    return [](std::size_t) { return std::size_t{0}; };
}

Chooser keep_everything() {
    return [](std::size_t options) { return options - 1; };
}

Chooser random_choices(std::uint32_t seed) {
    // The engine is shared so that copies of the lambda continue one sequence instead of each
    // repeating it. The same seed gives the same crash only if the choices are asked for in the
    // same order.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](std::size_t options) {
        return std::uniform_int_distribution<std::size_t>(0, options - 1)(*engine);
    };
}

// Leaves the given disk as it is, so one state can be crashed many times with different choices.
// The result starts without open files, locks, watches or recorded calls.
CrashFs crash(const CrashFs &disk, const Chooser &choose) {
    // How many of its pending operations each directory keeps.
    std::map<std::uint64_t, std::size_t> keep;
    std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::size_t>>> groups;
    for (const auto &[id, n] : disk.nodes) {
        if (n.type != NodeType::DIR || n.pending.empty()) continue;
        // A directory keeps a leading run of its operations, never a later one without those
        // before it. Three pending operations give four options, 0 to 3.
        keep[id] = choose(n.pending.size() + 1);
        for (std::size_t i = 0; i < n.pending.size(); ++i)
            if (n.pending[i].group != 0) groups[n.pending[i].group].push_back({id, i});
    }
    // A rename between two directories is kept by both or by neither.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &[group, halves] : groups) {
            if (halves.size() != 2) continue;
            // A half survives when its index is below the number its directory keeps.
            const bool first = halves[0].second < keep[halves[0].first];
            const bool second = halves[1].second < keep[halves[1].first];
            if (first == second) continue;
            const auto &kept = first ? halves[0] : halves[1];
            // Cutting the count down to the half's own index drops that half and everything after
            // it. This may split another rename, so the groups are gone through again; counts only
            // shrink, so the loop ends.
            keep[kept.first] = kept.second;
            changed = true;
        }
    }

    CrashFs out = empty_fs();
    // The root made by empty_fs() must go, or the walk below would take it as already visited and
    // copy nothing.
    out.nodes.clear();
    // Nodes keep their numbers through the crash, so the counter has to carry on above them.
    out.next_node = disk.next_node;
    out.next_group = disk.next_group;
    out.umask = disk.umask;
    out.capacity = disk.capacity;
    out.check_permissions = disk.check_permissions;

    // Copies only what surviving names reach from the root. A file that was synced but whose name
    // was lost is left behind.
    std::vector<std::uint64_t> todo = {ROOT};
    while (!todo.empty()) {
        const std::uint64_t id = todo.back();
        todo.pop_back();
        // A file with several names is copied once, so its surviving bytes are chosen once.
        if (out.nodes.count(id) != 0) continue;
        const Node &n = disk.nodes.at(id);
        Node &kept = out.nodes[id];
        kept.type = n.type;
        kept.mode = n.mode;
        kept.parent = n.parent;
        kept.link_target = n.link_target;
        if (n.type == NodeType::FILE) {
            kept.data = surviving_data(n, choose);
            // What is found after the restart is on the disk, so it is durable from the start and
            // not fresh.
            kept.synced = kept.data;
        } else if (n.type == NodeType::DIR) {
            kept.entries = n.synced_entries;
            const std::size_t count = keep.count(id) != 0 ? keep.at(id) : 0;
            for (std::size_t i = 0; i < count; ++i) apply(kept.entries, n.pending[i]);
            kept.synced_entries = kept.entries;
            // Pushed in reverse so that the stack yields the names in sorted order, which keeps
            // the order of choices steady.
            for (auto it = kept.entries.rbegin(); it != kept.entries.rend(); ++it)
                todo.push_back(it->second);
        }
    }
    out.nodes.at(ROOT).links = 1;
    for (auto &[id, n] : out.nodes) {
        for (const auto &[name, child] : n.entries) {
            ++out.nodes.at(child).links;
            // The copied parent is the live one. If a move was lost, the directory is back under
            // its old parent, so the surviving entry decides.
            if (out.nodes.at(child).type == NodeType::DIR) out.nodes.at(child).parent = id;
        }
    }
    return out;
}

Injector fail_call(std::uint64_t number, int err) {
    return [number, err](const Call &call) { return call.number == number ? err : 0; };
}

// Compares the end of the path as the log shows it; for a rename that is the source, not the
// target. It fails every matching call, not just the first.
Injector fail_op(Op op, const std::string &suffix, int err) {
    return [op, suffix, err](const Call &call) {
        const bool ends =
            call.path.size() >= suffix.size() &&
            call.path.compare(call.path.size() - suffix.size(), suffix.size(), suffix) == 0;
        return call.op == op && ends ? err : 0;
    };
}

// Missing directories on the way get mode 0755, and only the last one gets `mode`. An existing
// directory just has its mode changed.
void put_dir(CrashFs &disk, const std::string &path, mode_t mode) {
    const std::vector<std::string> parts = split(path);
    const std::uint64_t id = put_parents(disk, parts, parts.size());
    disk.nodes.at(id).mode = mode & 07777;
}

void put_file(CrashFs &disk, const std::string &path, const std::vector<unsigned char> &bytes,
              mode_t mode) {
    Node &n = disk.nodes.at(put_node(disk, path, NodeType::FILE, mode));
    // Live and synced bytes are set alike, so a crash finds the file whole.
    n.data = bytes;
    n.synced = bytes;
}

void put_symlink(CrashFs &disk, const std::string &path, const std::string &target) {
    disk.nodes.at(put_node(disk, path, NodeType::LINK, 0777)).link_target = target;
}

// Calls the operation directly, past run(): it is not numbered, recorded, cut or injected, as for
// another program's action. The rename still waits in pending until a sync. Returns 0 or a
// positive errno.
int move_path(CrashFs &disk, const std::string &from, const std::string &to) {
    return static_cast<int>(-do_rename(disk, AT_FDCWD, from.c_str(), to.c_str(), false));
}

int remove_path(CrashFs &disk, const std::string &path) {
    // Does not follow a last link, so that the link itself is removed and not judged by its
    // target.
    const Node *n = find(disk, path, false);
    if (n != nullptr && n->type == NodeType::DIR)
        return static_cast<int>(-do_rmdir(disk, path.c_str()));
    return static_cast<int>(-do_unlink(disk, AT_FDCWD, path.c_str()));
}

// Does nothing when the path does not lead to a directory.
void sync_dir_at(CrashFs &disk, const std::string &path) {
    const Where w = resolve(disk, path, true);
    if (w.err == 0 && w.node != 0 && disk.nodes.at(w.node).type == NodeType::DIR)
        sync_dir(disk, w.node);
}

std::uint64_t node_at(const CrashFs &disk, const std::string &path) {
    const Where w = resolve(disk, path, true);
    return w.err != 0 ? 0 : w.node;
}

void sync_all(CrashFs &disk) {
    for (auto &[id, n] : disk.nodes) {
        n.synced = n.data;
        n.fresh = false;
        // The live names are copied whole, so the pending operations are already contained in them
        // and must be cleared, or a crash would replay them.
        n.synced_entries = n.entries;
        n.pending.clear();
    }
}

// The pointer leads into the disk's own node table, so it is good only while that node exists.
// Null covers a failed lookup and a missing name alike.
const Node *find(const CrashFs &disk, const std::string &path, bool follow) {
    const Where w = resolve(disk, path, follow);
    if (w.err != 0 || w.node == 0) return nullptr;
    return &disk.nodes.at(w.node);
}

// The live bytes, synced or not. An empty file gives an empty vector, anything but a file gives
// nullopt.
std::optional<std::vector<unsigned char>> contents(const CrashFs &disk, const std::string &path) {
    const Node *n = find(disk, path);
    if (n == nullptr || n->type != NodeType::FILE) return std::nullopt;
    return n->data;
}

std::vector<std::string> names(const CrashFs &disk, const std::string &path) {
    std::vector<std::string> out;
    const Node *n = find(disk, path);
    if (n == nullptr || n->type != NodeType::DIR) return out;
    for (const auto &[name, id] : n->entries) out.push_back(name);
    return out;
}

std::uint64_t node_of_fd(const CrashFs &disk, int fd) {
    const auto it = disk.files.find(fd);
    return it == disk.files.end() ? 0 : it->second.node;
}

// Takes the directory by node number, so it still works after the directory has been renamed. It
// reads only synced state; pending operations are left out.
std::optional<std::vector<unsigned char>> durable_contents(const CrashFs &disk, std::uint64_t dir,
                                                           const std::string &name) {
    const auto d = disk.nodes.find(dir);
    if (d == disk.nodes.end() || d->second.type != NodeType::DIR) return std::nullopt;
    const auto entry = d->second.synced_entries.find(name);
    if (entry == d->second.synced_entries.end()) return std::nullopt;
    const Node &n = disk.nodes.at(entry->second);
    if (n.type != NodeType::FILE) return std::nullopt;
    if (n.fresh) return std::vector<unsigned char>{};  // nothing of it need survive
    return n.synced;
}

// Failed and injected calls count too; the call at which the power was cut does not, and neither
// do reads of a watch.
std::size_t count_calls(const CrashFs &disk, Op op) {
    return static_cast<std::size_t>(std::count_if(disk.calls.begin(), disk.calls.end(),
                                                  [op](const Call &c) { return c.op == op; }));
}

std::string describe(const Call &call) {
    std::ostringstream out;
    out << '#' << call.number << ' ' << op_name(call.op) << '(';
    // Calls by path leave fd negative, so the descriptor is shown only for calls that took one.
    if (call.fd >= 0) out << "fd " << call.fd << (call.path.empty() ? "" : " ");
    out << call.path;
    if (!call.target.empty()) out << " -> " << call.target;
    if (call.op == Op::OPEN || call.op == Op::FLOCK)
        out << ", flags 0x" << std::hex << call.flags << std::dec;
    if (call.count != 0) out << ", " << call.count << " bytes";
    out << ") = " << call.result;
    if (call.err != 0) out << " (" << std::strerror(call.err) << ')';
    return out.str();
}

}  // namespace crash_fs
