// The one writer of chunk files.
//
// A save writes the whole image to a temporary file of this process in the chunks directory,
// fsyncs it and renames it over the chunk file; the caller fsyncs the directory after a batch
// of renames. Every name is relative to the descriptor of the chunks directory, so a save
// never reaches another directory, whatever is renamed above this one. When the temporary file
// cannot get space and a whole old file is there, the image goes over the old file in place
// instead, so a nearly full disk still keeps what is planted. Any other failure leaves the old file
// as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"
#include "world/paths.h"

namespace {

// Names tried after the first when a temporary name of this pid is taken (a stray of an
// earlier process that had the same pid): taken names are never removed, only passed over.
constexpr unsigned TEMP_NAME_TRIES = 100;

bool out_of_space(int err) { return err == ENOSPC || err == EDQUOT; }

WriteResult failed(int err) {
    WriteResult r;
    r.err = err;
    return r;
}

// Writes bytes [0, size) from the file's start; `done` says how many went in.
int write_all(int fd, const std::uint8_t *bytes, std::size_t size, std::size_t &done) {
    done = 0;
    while (done < size) {
        const ssize_t n = io::write(fd, bytes + done, size - done);
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int close_fd(int fd, int err) {
    if (fs.close(fd) != 0 && err == 0) err = errno;
    return err;
}

// Writes, fsyncs and closes an open file; the fd is closed in every case.
int finish_file(int fd, const ChunkBytes &bytes) {
    std::size_t done = 0;
    int err = write_all(fd, bytes.data(), bytes.size(), done);
    if (err == 0) err = sync_fd(fd);
    return close_fd(fd, err);
}

int open_temp(int dir, std::int64_t x, std::int64_t y, std::string &temp) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (unsigned n = 0; n < TEMP_NAME_TRIES; ++n) {
        temp = temp_file_name(x, y, static_cast<long>(getpid()), n);
        const int fd = io::open(dir, temp, flags, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

// Opens the chunk file for writing in place: never created, never followed through a link,
// only a regular file of at least CHUNK_FILE_BYTES with no other name, so nothing outside the
// world is ever written. Returns the fd, or -1 with `err` set.
int open_in_place(int dir, const std::string &name, int flags, int &err, std::string &why) {
    const int fd = io::open(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st;
    if (io::fstat(fd, &st) != 0) {
        err = close_fd(fd, errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(CHUNK_FILE_BYTES)) {
        err = close_fd(fd, ENOSPC);
        return -1;
    }
    if (st.st_nlink != 1) {
        err = close_fd(fd, ENOSPC);
        why = "the file has other links; not written in place";
        return -1;
    }
    return fd;
}

// The old file's first CHUNK_FILE_BYTES, so a write that stops part-way can be undone.
int read_old(int dir, const std::string &name, ChunkBytes &old) {
    int err = 0;
    std::string why;
    const int fd = open_in_place(dir, name, O_RDONLY, err, why);
    if (fd < 0) return err;
    std::size_t got = 0;
    while (got < old.size()) {
        const ssize_t n = io::read(fd, old.data() + got, old.size() - got);
        if (n <= 0) return close_fd(fd, n < 0 ? errno : EIO);
        got += static_cast<std::size_t>(n);
    }
    return close_fd(fd, 0);
}

// The old file, whole, overwritten from its first byte. When the write stops part-way, the
// old bytes of what was written go back, so each tile record is old or new.
WriteResult write_in_place(int dir, const std::string &name, const ChunkBytes &bytes) {
    WriteResult r;
    r.in_place = true;
    const int fd = open_in_place(dir, name, O_WRONLY, r.err, r.why);
    if (fd < 0) return r;
    ChunkBytes old;
    if ((r.err = read_old(dir, name, old)) != 0) {
        fs.close(fd);
        return r;
    }
    std::size_t done = 0;
    r.err = write_all(fd, bytes.data(), bytes.size(), done);
    if (r.err == 0) {
        r.err = sync_fd(fd);
        if (r.err != 0) done = bytes.size();  // what reached the disk is unknown
    }
    r.err = close_fd(fd, r.err);
    if (r.err == 0 || done == 0) return r;

    // Undo: a fresh descriptor writes from the file's start again.
    int undo_err = 0;
    std::string ignored;
    const int undo = open_in_place(dir, name, O_WRONLY, undo_err, ignored);
    if (undo >= 0) {
        std::size_t undone = 0;
        undo_err = write_all(undo, old.data(), done, undone);
        if (undo_err == 0) undo_err = sync_fd(undo);
        undo_err = close_fd(undo, undo_err);
    }
    r.torn = undo_err != 0;
    return r;
}

WriteResult save_in_place(int dir, const std::string &name, const ChunkBytes &bytes, int temp_err) {
    struct stat st;
    if (io::stat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(CHUNK_FILE_BYTES))
        return failed(temp_err);
    return write_in_place(dir, name, bytes);
}

}  // namespace

WriteResult write_chunk_image(int dir, std::int64_t x, std::int64_t y, const ChunkBytes &bytes) {
    const std::string path = chunk_file_name(x, y);

    // An existing chunk file keeps its permission bits; a new one gets 0644 less the mask.
    struct stat old;
    const bool have_old =
        io::stat(dir, path, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);

    std::string temp;
    const int fd = open_temp(dir, x, y, temp);
    if (fd < 0) {
        const int err = errno;
        return out_of_space(err) ? save_in_place(dir, path, bytes, err) : failed(err);
    }

    int err = 0;
    struct stat st;
    if (have_old) {
        if (io::fstat(fd, &st) != 0)
            err = errno;
        else if ((st.st_mode & 07777) != (old.st_mode & 07777) &&
                 io::fchmod(fd, old.st_mode & 07777) != 0)
            err = errno;
    }
    if (err == 0)
        err = finish_file(fd, bytes);
    else
        fs.close(fd);
    if (err == 0 && io::rename(dir, temp, path, false) != 0) err = errno;
    if (err != 0) {
        WriteResult r = failed(err);
        // Our own, made with O_EXCL under this pid's name in this very directory: relative
        // to it the unlink cannot miss, so ENOENT means it is gone.
        if (io::unlink(dir, temp) != 0 && errno != ENOENT) r.litter = temp;
        if (!out_of_space(err)) return r;
        WriteResult in_place = save_in_place(dir, path, bytes, err);
        in_place.litter = r.litter;
        return in_place;
    }
    WriteResult r;
    r.renamed = true;
    return r;
}

std::string move_aside(int dir, const std::string &name) {
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string aside = set_aside_name(name, n);
        bool moved = io::rename(dir, name, aside, true) == 0;
        if (!moved) {
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) return "";
            // The file system cannot rename without replacing: test for a free name first.
            struct stat st;
            if (io::stat(dir, aside, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
            if (io::rename(dir, name, aside, false) != 0) return "";
        }
        sync_fd(dir);
        return aside;
    }
    errno = EEXIST;
    return "";
}
