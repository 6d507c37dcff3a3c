// The one reader of what lies at a chunk path. It classifies once; the loader and
// `quon-world check` both act on its verdict.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"
#include "world/generator.h"

namespace {

// Looks taken again when the path changes between two calls (another program replacing the
// file), before the file counts as unreadable for now.
constexpr int READ_TRIES = 3;

bool no_such_file(int err) { return err == ENOENT || err == ENOTDIR; }

ChunkFileRead damaged(std::string why, std::size_t size = 0) {
    return {ChunkFileState::DAMAGED, size, std::move(why), 0, false};
}

ChunkFileRead unreadable(int err, std::size_t size = 0) {
    return {ChunkFileState::UNREADABLE, size, std::strerror(err), err, false};
}

// One look at the path. `changed` is set when the path was seen to change under the look, so
// its verdict proves nothing.
ChunkFileRead read_once(int dir_fd, const std::string &path, ChunkBytes &bytes, bool &changed) {
    changed = false;
    // Only regular files are opened, and without blocking, so a FIFO or device at the path
    // can never stall the frame.
    struct stat st;
    if (io::stat(dir_fd, path, &st, 0) != 0) {
        const int err = errno;
        if (err == ELOOP) return damaged("link loop");
        if (!no_such_file(err)) return unreadable(err);
        struct stat lst;
        if (io::stat(dir_fd, path, &lst, AT_SYMLINK_NOFOLLOW) != 0) return {};  // nothing there
        // A link to nothing is still something at the path: moved aside, not replaced.
        if (S_ISLNK(lst.st_mode)) return damaged("dangling link");
        changed = true;  // it was not there for stat, and is for lstat
        return unreadable(err);
    }
    if (!S_ISREG(st.st_mode)) return damaged("not a regular file");
    struct stat lst;
    const bool link =
        io::stat(dir_fd, path, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);

    const int fd = io::open(dir_fd, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // stat found a regular file here a moment ago: the path changed, nothing is proven.
        changed = no_such_file(err);
        return unreadable(err);
    }
    ChunkFileRead r;
    r.through_link = link;
    if (io::fstat(fd, &st) != 0) {
        r = unreadable(errno);
    } else if (!S_ISREG(st.st_mode)) {
        r = damaged("not a regular file");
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
                    : ChunkFileRead{ChunkFileState::WHOLE, r.size, "", 0, link};
    }
    fs.close(fd);
    return r;
}

}  // namespace

ChunkFileRead read_chunk_file_at(int dir_fd, const std::string &path, ChunkBytes &bytes) {
    ChunkFileRead r;
    for (int attempt = 0; attempt < READ_TRIES; ++attempt) {
        bool changed = false;
        r = read_once(dir_fd, path, bytes, changed);
        if (!changed) return r;
    }
    return r;  // still changing: unreadable for now, never set aside
}

ChunkFileRead read_chunk_file(const std::string &path, ChunkBytes &bytes) {
    return read_chunk_file_at(AT_FDCWD, path, bytes);
}

ChunkOnDisk read_chunk_at(const std::string &path, std::int64_t x, std::int64_t y) {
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
    on.chunk = generate_chunk(x, y);
    // Keep every whole tile record that could be read.
    if (on.file.state != ChunkFileState::MISSING)
        decode_whole_tiles(bytes.data(), on.file.size, on.chunk);
    return on;
}
