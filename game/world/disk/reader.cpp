// The one reader of what lies at a chunk path. It classifies once; the loader and
// `quon-world check` both act on its verdict, and what a load does with it (chunk_load_action)
// is decided here for the game and quon-world alike.
//
// A chunk file costs one open, one fstat, its reads and a close: the open's own result says
// what is there. Nothing is looked up before it, so a load on a slow disk waits for as few
// calls as it can.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "log/error_text.h"
#include "log/messages.h"
#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"

namespace {

// Looks taken again when the path changes between two calls (another program replacing the
// file), before the file counts as unreadable for now.
constexpr int READ_TRIES = 3;

// Without blocking on a FIFO or device and without taking a terminal; never through a link,
// which is followed only once it is known to name a regular file.
constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool no_such_file(int err) { return err == ENOENT || err == ENOTDIR; }

// The only calls on the chunk path itself; the rest go through the descriptor they open.
int open_path(int dir_fd, const std::string &path, int flags) {
    return io::open(dir_fd, path, flags);
}
int lstat_path(int dir_fd, const std::string &path, struct stat &st) {
    return io::stat(dir_fd, path, &st, AT_SYMLINK_NOFOLLOW);
}

ChunkFileRead damaged(std::string why, std::size_t size = 0) {
    return {ChunkFileState::DAMAGED, size, std::move(why), 0, false};
}

ChunkFileRead unreadable(int err, std::size_t size = 0) {
    return {ChunkFileState::UNREADABLE, size, error_text(err), err, false};
}

// An open file: fstat, then the first CHUNK_FILE_BYTES. The fd is closed in every case. With
// `expect`, the file must still be the one it names (dev and inode), or `changed` is set.
ChunkFileRead read_open(int fd, ChunkBytes &bytes, const struct stat *expect, bool &changed) {
    ChunkFileRead r;
    r.through_link = expect != nullptr;
    struct stat st;
    if (io::fstat(fd, &st) != 0) {
        r = unreadable(errno);
    } else if (!S_ISREG(st.st_mode)) {
        r = damaged("not a regular file");
    } else if (expect != nullptr && (st.st_dev != expect->st_dev || st.st_ino != expect->st_ino)) {
        changed = true;
        r = unreadable(ENOENT);
    } else {
        while (r.size < bytes.size()) {
            const ssize_t n = io::read(fd, bytes.data() + r.size, bytes.size() - r.size);
            if (n < 0) {
                r = unreadable(errno, r.size);
                break;
            }
            if (n == 0) break;
            r.size += static_cast<std::size_t>(n);
        }
        if (r.state == ChunkFileState::MISSING)
            r = r.size < CHUNK_FILE_BYTES
                    ? damaged("only " + std::to_string(r.size) + (r.size == 1 ? " byte" : " bytes"),
                              r.size)
                    : ChunkFileRead{ChunkFileState::WHOLE, r.size, "", 0, expect != nullptr};
    }
    fs.close(fd);
    return r;
}

// The open said nothing is there. An existing file whose open says so (an odd disk) must
// never be taken for a missing chunk, which would be generated and saved over it: one lstat
// makes sure.
ChunkFileRead nothing_there(int dir_fd, const std::string &path, int err, bool &changed) {
    struct stat lst;
    if (lstat_path(dir_fd, path, lst) != 0) return {};  // missing
    changed = true;
    // A link to nothing is still something at the path: moved aside, not replaced. It is
    // looked at again first: its target may be gone only for a moment (being replaced).
    if (S_ISLNK(lst.st_mode)) return damaged("dangling link");
    return unreadable(err);
}

// The path is a symbolic link. Only an O_PATH descriptor looks at what it names (opening no
// FIFO or device behind it); a regular file is then opened for reading, and must be the same
// file.
ChunkFileRead read_through_link(int dir_fd, const std::string &path, ChunkBytes &bytes,
                                bool &changed) {
    const int look = open_path(dir_fd, path, O_PATH | O_CLOEXEC);
    if (look < 0) {
        const int err = errno;
        if (err == ELOOP) return damaged("link loop");
        if (no_such_file(err)) return nothing_there(dir_fd, path, err, changed);
        return unreadable(err);
    }
    struct stat st;
    ChunkFileRead r;
    if (io::fstat(look, &st) != 0) {
        r = unreadable(errno);
    } else if (!S_ISREG(st.st_mode)) {
        r = damaged("not a regular file");
    } else {
        const int fd = open_path(dir_fd, path, READ_FLAGS);
        if (fd < 0) {
            const int err = errno;
            changed = no_such_file(err);  // a regular file was there a moment ago
            r = unreadable(err);
        } else {
            r = read_open(fd, bytes, &st, changed);
        }
    }
    fs.close(look);
    return r;
}

// One look at the path. `changed` is set when the path was seen to change under the look, so
// its verdict proves nothing.
ChunkFileRead read_once(int dir_fd, const std::string &path, ChunkBytes &bytes, bool &changed) {
    changed = false;
    const int fd = open_path(dir_fd, path, READ_FLAGS | O_NOFOLLOW);
    if (fd >= 0) return read_open(fd, bytes, nullptr, changed);
    const int err = errno;
    if (no_such_file(err)) return nothing_there(dir_fd, path, err, changed);
    if (err == ELOOP)
        return read_through_link(dir_fd, path, bytes, changed);  // O_NOFOLLOW met a link
    if (err == ENXIO) return damaged("not a regular file");      // a socket, or a device
    return unreadable(err);
}

}  // namespace

ChunkFileRead read_chunk_file_at(int dir_fd, const std::string &path, ChunkBytes &bytes) {
    ChunkFileRead r;
    bool dangling = true;  // a link to nothing at every look so far
    for (int attempt = 0; attempt < READ_TRIES; ++attempt) {
        bool changed = false;
        r = read_once(dir_fd, path, bytes, changed);
        if (!changed) return r;
        dangling = dangling && r.state == ChunkFileState::DAMAGED;
    }
    if (dangling) return r;  // the link named nothing at every look: damaged
    // Still changing: unreadable for now, never set aside.
    return r.state == ChunkFileState::DAMAGED ? unreadable(ENOENT) : r;
}

ChunkFileRead read_chunk_file(const std::string &path, ChunkBytes &bytes) {
    return read_chunk_file_at(AT_FDCWD, path, bytes);
}

ChunkOnDisk read_chunk_with(ChunkGenerator generate, const std::string &path, std::int64_t x,
                            std::int64_t y) {
    ChunkOnDisk on;
    ChunkBytes bytes;
    on.file = read_chunk_file(path, bytes);
    if (on.file.state == ChunkFileState::WHOLE) {
        on.chunk = decode_chunk(bytes);
        on.held = {on.chunk.x, on.chunk.y};
        // The name says which chunk it is: drawn and saved where its file is.
        on.chunk.x = x;
        on.chunk.y = y;
        return on;
    }
    on.chunk = generate(x, y);
    // Keep every whole tile record that could be read.
    if (on.file.state != ChunkFileState::MISSING)
        decode_whole_tiles(bytes.data(), on.file.size, on.chunk);
    return on;
}

ChunkOnDisk read_chunk_at(const WorldDisk &disk, const std::string &path, std::int64_t x,
                          std::int64_t y) {
    return read_chunk_with(disk.generate, path, x, y);
}

ChunkLoadAction chunk_load_action(const ChunkOnDisk &on, const std::string &path) {
    switch (on.file.state) {
    case ChunkFileState::WHOLE:
        if (on.held.x != on.chunk.x || on.held.y != on.chunk.y)
            post_message(
                "Chunk file %s holds chunk (%lld, %lld); using it as chunk (%lld, "
                "%lld)\n",
                path.c_str(), static_cast<long long>(on.held.x), static_cast<long long>(on.held.y),
                static_cast<long long>(on.chunk.x), static_cast<long long>(on.chunk.y));
        return ChunkLoadAction::USE_FILE;
    case ChunkFileState::MISSING: return ChunkLoadAction::USE_GENERATED;
    case ChunkFileState::DAMAGED: return ChunkLoadAction::SET_ASIDE;
    case ChunkFileState::UNREADABLE: break;
    }
    return ChunkLoadAction::PLAY_UNSAVED;
}
