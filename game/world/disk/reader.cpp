#include "world/disk/reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "world/disk/fs_seam.h"

namespace {

bool no_such_file(int err) { return err == ENOENT || err == ENOTDIR; }

ChunkFileRead damaged(std::string why, std::size_t size = 0) {
    return {ChunkFileState::DAMAGED, size, std::move(why), 0, false};
}

ChunkFileRead unreadable(int err, std::size_t size = 0) {
    return {ChunkFileState::UNREADABLE, size, std::strerror(err), err, false};
}

// What the path is when stat cannot follow it.
ChunkFileRead classify_unfollowable(const std::string &path, int err) {
    if (err == ELOOP) return damaged("link loop");
    struct stat st;
    if (no_such_file(err)) {
        // A link to nothing is still something at the path: moved aside, not replaced.
        if (fs.lstat(path.c_str(), &st) == 0) return damaged("dangling link");
        return {};
    }
    return unreadable(err);
}

}  // namespace

ChunkFileRead read_chunk_file(const std::string &path, ChunkBytes &bytes) {
    // Only regular files are opened, and without blocking, so a FIFO or device at the path
    // can never stall the frame.
    struct stat st;
    if (fs.stat(path.c_str(), &st) != 0) return classify_unfollowable(path, errno);
    if (!S_ISREG(st.st_mode)) return damaged("not a regular file");
    struct stat lst;
    const bool link = fs.lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);

    const int fd = fs.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        const int err = errno;
        return no_such_file(err) ? classify_unfollowable(path, err) : unreadable(err);
    }
    ChunkFileRead r;
    r.through_link = link;
    if (fs.fstat(fd, &st) != 0) {
        r = unreadable(errno);
    } else if (!S_ISREG(st.st_mode)) {
        r = damaged("not a regular file");
    } else {
        while (r.size < bytes.size()) {
            const ssize_t n = fs.read(fd, bytes.data() + r.size, bytes.size() - r.size);
            if (n < 0 && errno == EINTR) continue;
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
