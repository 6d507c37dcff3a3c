#include "world/disk/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "world/disk/durable.h"
#include "world/disk/fs_seam.h"
#include "world/disk/names.h"
#include "world/paths.h"

namespace {

// Names tried after the first when a temporary name of this pid is taken (a stray of an
// earlier process that had the same pid): taken names are never removed, only passed over.
constexpr unsigned TEMP_NAME_TRIES = 100;

bool out_of_space(int err) { return err == ENOSPC || err == EDQUOT; }

int write_all(int fd, const ChunkBytes &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = fs.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes, fsyncs and closes an open file; the fd is closed in every case.
int finish_file(int fd, const ChunkBytes &bytes) {
    int err = write_all(fd, bytes);
    if (err == 0) err = sync_fd(fd);
    if (fs.close(fd) != 0 && err == 0) err = errno;
    return err;
}

int open_temp(const std::string &dir, std::int64_t x, std::int64_t y, std::string &temp) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (unsigned n = 0; n < TEMP_NAME_TRIES; ++n) {
        temp = join_path(dir, temp_file_name(x, y, static_cast<long>(getpid()), n));
        const int fd = fs.open(temp.c_str(), flags, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

// The old file, whole, overwritten from its first byte. Never truncated, never created,
// never followed through a link: it stays at least CHUNK_FILE_BYTES long.
int write_in_place(const std::string &path, const ChunkBytes &bytes) {
    const int fd = fs.open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    struct stat st;
    if (fs.fstat(fd, &st) != 0) {
        const int err = errno;
        fs.close(fd);
        return err;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(CHUNK_FILE_BYTES)) {
        fs.close(fd);
        return ENOSPC;
    }
    return finish_file(fd, bytes);
}

int save_in_place(WorldDisk &disk, const std::string &dir, const std::string &path,
                  const ChunkBytes &bytes, int temp_err) {
    struct stat st;
    if (fs.lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(CHUNK_FILE_BYTES))
        return temp_err;
    const int err = write_in_place(path, bytes);
    if (err == 0 && !disk.saving_in_place) {
        disk.saving_in_place = true;
        std::fprintf(stderr, "No space for a temporary file in %s; saving chunk files in place\n",
                     dir.c_str());
    }
    return err;
}

}  // namespace

int write_chunk_image(WorldDisk &disk, const std::string &dir, std::int64_t x, std::int64_t y,
                      const ChunkBytes &bytes) {
    const std::string path = join_path(dir, chunk_file_name(x, y));

    // An existing chunk file keeps its permission bits; a new one gets 0644 less the mask.
    struct stat old;
    const bool have_old = fs.lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    std::string temp;
    const int fd = open_temp(dir, x, y, temp);
    if (fd < 0) {
        const int err = errno;
        return out_of_space(err) ? save_in_place(disk, dir, path, bytes, err) : err;
    }

    int err = 0;
    struct stat st;
    if (have_old) {
        if (fs.fstat(fd, &st) != 0)
            err = errno;
        else if ((st.st_mode & 07777) != (old.st_mode & 07777) &&
                 fs.fchmod(fd, old.st_mode & 07777) != 0)
            err = errno;
    }
    if (err == 0)
        err = finish_file(fd, bytes);
    else
        fs.close(fd);
    if (err == 0 && fs.rename(temp.c_str(), path.c_str(), false) != 0) err = errno;
    if (err != 0) {
        fs.unlink(temp.c_str());  // our own, made with O_EXCL under this pid's name
        return out_of_space(err) ? save_in_place(disk, dir, path, bytes, err) : err;
    }
    if (disk.batch_depth > 0) {
        disk.dir_sync_pending = true;
        return 0;
    }
    return sync_dir(dir);
}

std::string move_aside(const std::string &path) {
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string aside = set_aside_name(path, n);
        bool moved = fs.rename(path.c_str(), aside.c_str(), true) == 0;
        if (!moved) {
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) return "";
            // The file system cannot rename without replacing: test for a free name first.
            struct stat st;
            if (fs.lstat(aside.c_str(), &st) == 0) continue;
            if (fs.rename(path.c_str(), aside.c_str(), false) != 0) return "";
        }
        sync_dir(parent_dir(path));
        return aside;
    }
    errno = EEXIST;
    return "";
}
