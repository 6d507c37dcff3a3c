/*
 * Does a chunk's file work with plain POSIX calls. A durable save depends on the order: the bytes
 * are synced before the rename gives them their final name, and the directory is synced after it.
 * No function reports an error to its caller; one that cannot open its file just returns.
 */
#include "support/raw_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "world/paths.h"

namespace {

// Writes the image to a new temporary file; returns its descriptor, or -1.
int write_temp(const std::string &temp, const ChunkBytes &bytes) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return -1;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on from `done`.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace

void raw_read(const std::string &path, ChunkBytes &bytes) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        // 0 is the end of the file and -1 an error; either way the bytes from `done` on keep their
        // old contents.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

void raw_write(const std::string &temp, const std::string &path, const ChunkBytes &bytes) {
    const int fd = write_temp(temp, bytes);
    if (fd < 0) return;
    close(fd);
    std::rename(temp.c_str(), path.c_str());
}

void raw_write_synced(const std::string &temp, const std::string &path, const ChunkBytes &bytes) {
    const int fd = write_temp(temp, bytes);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
    std::rename(temp.c_str(), path.c_str());
}

void raw_sync_dir(const std::string &dir) {
    // O_DIRECTORY makes the open fail if the path is not a directory.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

RawChunkPaths raw_chunk_paths(std::int64_t x, std::int64_t y) {
    const std::string dir = chunks_dir("data/worlds/test_world");
    // For 3_0.chunk in process 42 the temporary name is .3_0.chunk.42.tmp. It lies beside its
    // target because rename cannot cross file systems.
    const std::string name = chunk_file_name(x, y);
    // A temporary name of the same shape as the game's, unique to this process.
    return {dir, join_path(dir, name),
            join_path(dir, "." + name + "." + std::to_string(getpid()) + ".tmp")};
}

void raw_save(const RawChunkPaths &p, const ChunkBytes &bytes) {
    raw_write_synced(p.temp, p.path, bytes);
    raw_sync_dir(p.dir);
}
