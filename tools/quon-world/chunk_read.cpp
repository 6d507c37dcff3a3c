#include "chunk_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

ChunkRead failed(int err) { return {ReadOutcome::FAILED, 0, std::strerror(err)}; }

}  // namespace

ChunkRead read_chunk_bytes(const std::string &path, ChunkBytes &bytes) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return {ReadOutcome::NOT_REGULAR, 0, ""};
    if (st.st_size != static_cast<off_t>(CHUNK_FILE_BYTES))
        return {ReadOutcome::WRONG_SIZE, st.st_size, ""};

    // O_NOFOLLOW and O_NONBLOCK close the gap between lstat and open: something swapped in
    // for the file in between is refused or at least never waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    ChunkRead r{ReadOutcome::OK, 0, ""};
    if (fstat(fd, &st) != 0) {
        r = failed(errno);
    } else if (!S_ISREG(st.st_mode)) {
        r.outcome = ReadOutcome::NOT_REGULAR;
    } else {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                r = failed(errno);
                break;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A file that shrank or grew since lstat is not a whole chunk file either.
        std::uint8_t extra;
        if (r.outcome == ReadOutcome::OK && (done < bytes.size() || read(fd, &extra, 1) > 0)) {
            r.outcome = ReadOutcome::WRONG_SIZE;
            r.size = fstat(fd, &st) == 0 ? st.st_size : static_cast<std::int64_t>(done);
        }
        if (r.outcome == ReadOutcome::OK) r.size = static_cast<std::int64_t>(done);
    }
    close(fd);
    return r;
}
