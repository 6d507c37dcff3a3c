// The one seam beneath the world's disk module: every file-system call the world makes goes
// through `fs`. The calls keep their POSIX meaning (result -1 and errno on failure), so the
// real table is a list of plain wrappers and a test can put a double in its place to stand
// in for the disk, inject any error, or cut the run at any call.
//
// Calls that name a path take the directory it is relative to: a descriptor open on a
// directory, or AT_FDCWD for the working directory. A save names its files relative to the
// descriptor of the chunks directory the world's lock holds, so it stays in that directory
// whatever is renamed above it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct FsSeam {
    int (*open)(int dirfd, const char *path, int flags, mode_t mode);  // openat(2)
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buf, size_t count);
    ssize_t (*write)(int fd, const void *buf, size_t count);
    int (*fsync)(int fd);  // on a file, or on a directory opened O_RDONLY | O_DIRECTORY
    int (*fstat)(int fd, struct stat *st);
    int (*fchmod)(int fd, mode_t mode);
    // fstatat(2): flags 0 follows a link at the end (stat), AT_SYMLINK_NOFOLLOW does not (lstat).
    int (*stat)(int dirfd, const char *path, struct stat *st, int flags);
    int (*mkdir)(int dirfd, const char *path, mode_t mode);
    // renameat(2) within one directory, or renameat2(2) with RENAME_NOREPLACE when `noreplace`.
    int (*rename)(int dirfd, const char *from, const char *to, bool noreplace);
    int (*unlink)(int dirfd, const char *path);  // unlinkat(2) of a non-directory
    int (*flock)(int fd, int operation);
    // The names in a directory, without "." and "..", in no particular order.
    int (*list_dir)(int dirfd, const char *path, std::vector<std::string> &names);
    // readlink(2) of a path (outside the world: the game's own executable).
    ssize_t (*readlink)(const char *path, char *buf, size_t size);
    // A watch of the directory at `path`: a non-blocking inotify descriptor reporting every
    // name made, removed, renamed into or out of it, or written in it, and the directory's own
    // move or removal. Null in a double that has none: then nothing is watched.
    int (*watch_dir)(int dirfd, const char *path);
    // The watch's queued events (struct inotify_event), without waiting: -1 with EAGAIN when
    // there are none. It reads the kernel's queue, never the disk, so the frame thread may
    // make it.
    ssize_t (*read_watch)(int fd, void *buf, size_t size);
};

// The calls in force. Starts as the real system calls.
extern FsSeam fs;

// The real system calls, for putting back after a test.
const FsSeam &real_fs();
