#include "world/chunk_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "world/chunk_file.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

constexpr std::string_view TEMP_PREFIX = ".";
constexpr std::string_view TEMP_SUFFIX = ".chunk.tmp";

mode_t file_creation_mask() {
    // Read at every save, since the mask may change while the process runs; the game is
    // single-threaded, so setting and restoring it races nothing.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Writes the file image through a temporary file and a rename. Returns 0 or an errno value.
int write_chunk_file(const std::string &dir, const std::string &path, std::int64_t x,
                     std::int64_t y, const ChunkBytes &bytes) {
    const std::string temp = join_path(dir, temp_file_name(x, y));

    // An existing chunk file keeps its permission bits; a new one gets 0644 less the mask.
    struct stat old;
    const bool have_old = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(temp.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST) {  // left by a crash mid-save
        unlink(temp.c_str());
        fd = open(temp.c_str(), flags, 0644);
    }
    if (fd < 0) return errno;

    int err = 0;
    // A new file needs no mask: open already applied it.
    if (have_old && (old.st_mode & 07777) != (0644 & ~file_creation_mask()) &&
        fchmod(fd, old.st_mode & 07777) != 0)
        err = errno;
    std::size_t done = 0;
    while (err == 0 && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) unlink(temp.c_str());
    return err;
}

enum class ReadStatus { MISSING, COMPLETE, DAMAGED };

struct ReadResult {
    ReadStatus status = ReadStatus::MISSING;
    std::size_t size = 0;  // bytes actually read into the image
    std::string reason;    // why a file is damaged
};

bool no_such_file(int err) { return err == ENOENT || err == ENOTDIR; }

// Reads at most one file image into `bytes`. Only regular files are opened, and without
// blocking, so a FIFO or device at the path can never stall the frame.
ReadResult read_chunk_file(const std::string &path, ChunkBytes &bytes) {
    ReadResult r;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (!no_such_file(errno)) r = {ReadStatus::DAMAGED, 0, std::strerror(errno)};
        // A link to nothing is still something at the path: moved aside, not replaced.
        else if (lstat(path.c_str(), &st) == 0)
            r = {ReadStatus::DAMAGED, 0, "dangling link"};
        return r;
    }
    if (!S_ISREG(st.st_mode)) return {ReadStatus::DAMAGED, 0, "not a regular file"};

    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (!no_such_file(errno)) r = {ReadStatus::DAMAGED, 0, std::strerror(errno)};
        return r;
    }
    if (fstat(fd, &st) != 0)
        r.reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        r.reason = "not a regular file";
    while (r.reason.empty() && r.size < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + r.size, bytes.size() - r.size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) r.reason = std::strerror(errno);
        if (n <= 0) break;
        r.size += static_cast<std::size_t>(n);
    }
    close(fd);
    if (r.reason.empty() && r.size < CHUNK_FILE_BYTES)
        r.reason = "only " + std::to_string(r.size) + " bytes";
    r.status = r.reason.empty() ? ReadStatus::COMPLETE : ReadStatus::DAMAGED;
    return r;
}

// Moves whatever is at `path` to the first free "NAME.damaged", "NAME.damaged.1", ... beside
// it, never replacing anything. Returns the new path, or "" with errno set.
std::string move_aside(const std::string &path) {
    for (int n = 0; n < 1000; ++n) {
        std::string aside = path + ".damaged";
        if (n > 0) aside += "." + std::to_string(n);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return "";
        // The file system cannot rename without replacing: test for a free name first.
        struct stat st;
        if (lstat(aside.c_str(), &st) == 0) continue;
        if (rename(path.c_str(), aside.c_str()) == 0) return aside;
        return "";
    }
    errno = EEXIST;
    return "";
}

}  // namespace

std::string temp_file_name(std::int64_t x, std::int64_t y) {
    return std::string(TEMP_PREFIX) + std::to_string(x) + "_" + std::to_string(y) +
           std::string(TEMP_SUFFIX);
}

bool is_temp_file_name(std::string_view name) {
    return name.size() > TEMP_PREFIX.size() + TEMP_SUFFIX.size() && name.starts_with(TEMP_PREFIX) &&
           name.ends_with(TEMP_SUFFIX);
}

void remove_stray_temp_files(const std::string &data_path) {
    const std::string dir = chunks_dir(data_path);
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (const dirent *entry = readdir(d)) {
        if (is_temp_file_name(entry->d_name)) unlink(join_path(dir, entry->d_name).c_str());
    }
    closedir(d);
}

bool save_chunk(const Chunk &chunk, World &world) {
    const ChunkCoord coord{chunk.x, chunk.y};
    if (world.unwritable.contains(coord)) return false;

    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    const std::string dir = chunks_dir(world.data_path);
    const std::string path = join_path(dir, chunk_file_name(chunk.x, chunk.y));
    const int err = write_chunk_file(dir, path, chunk.x, chunk.y, bytes);
    if (err == 0) {
        world.failed_saves.erase(coord);
        return true;
    }
    if (world.failed_saves.insert(coord).second)
        std::fprintf(stderr, "Cannot save chunk file %s: %s; keeping the chunk in memory\n",
                     path.c_str(), std::strerror(err));
    return false;
}

Chunk load_chunk(std::int64_t x, std::int64_t y, World &world) {
    const std::string path = chunk_path(world.data_path, x, y);
    ChunkBytes bytes;
    const ReadResult file = read_chunk_file(path, bytes);

    if (file.status == ReadStatus::COMPLETE) {
        Chunk chunk = decode_chunk(bytes);
        if (chunk.x != x || chunk.y != y) {
            // Keep the name's coordinates, so the chunk is drawn and saved where its file is.
            std::fprintf(stderr,
                         "Chunk file %s holds chunk (%lld, %lld); using it as chunk (%lld, "
                         "%lld)\n",
                         path.c_str(), static_cast<long long>(chunk.x),
                         static_cast<long long>(chunk.y), static_cast<long long>(x),
                         static_cast<long long>(y));
            chunk.x = x;
            chunk.y = y;
        }
        return chunk;
    }

    Chunk chunk = generate_chunk(x, y);
    if (file.status == ReadStatus::MISSING) {
        save_chunk(chunk, world);
        return chunk;
    }

    // Damaged: keep every whole tile record it held, and the thing itself beside it.
    decode_whole_tiles(bytes.data(), file.size, chunk);
    const std::string aside = move_aside(path);
    if (aside.empty()) {
        std::fprintf(stderr,
                     "Chunk file %s is damaged (%s) and cannot be moved aside (%s); playing "
                     "the chunk without saving it\n",
                     path.c_str(), file.reason.c_str(), std::strerror(errno));
        world.unwritable.insert(ChunkCoord{x, y});
        return chunk;
    }
    std::fprintf(stderr, "Chunk file %s is damaged (%s); moved it to %s\n", path.c_str(),
                 file.reason.c_str(), aside.c_str());
    save_chunk(chunk, world);
    return chunk;
}
