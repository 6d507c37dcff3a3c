#include "support/raw_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "world/chunk_io.h"
#include "world/disk/names.h"
#include "world/paths.h"

void raw_read(const std::string &path, ChunkBytes &bytes) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

void raw_write(const std::string &temp, const std::string &path, const ChunkBytes &bytes) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    std::rename(temp.c_str(), path.c_str());
}

RawChunkPaths raw_chunk_paths(std::int64_t x, std::int64_t y) {
    const std::string dir = chunks_dir("data/worlds/test_world");
    return {join_path(dir, chunk_file_name(x, y)),
            join_path(dir, temp_file_name(x, y, static_cast<long>(getpid())))};
}
