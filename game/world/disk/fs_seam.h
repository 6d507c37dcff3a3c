// The one seam beneath the world's disk module: every file-system call the world makes goes
// through `fs`. The calls keep their POSIX meaning (result -1 and errno on failure), so the
// real table is a list of plain wrappers and a test can put a double in its place to stand
// in for the disk, inject any error, or cut the run at any call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct FsSeam {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buf, size_t count);
    ssize_t (*write)(int fd, const void *buf, size_t count);
    int (*fsync)(int fd);  // on a file, or on a directory opened O_RDONLY | O_DIRECTORY
    int (*fstat)(int fd, struct stat *st);
    int (*fchmod)(int fd, mode_t mode);
    int (*stat)(const char *path, struct stat *st);
    int (*lstat)(const char *path, struct stat *st);
    int (*mkdir)(const char *path, mode_t mode);
    // rename(2), or renameat2(2) with RENAME_NOREPLACE when `noreplace` is true.
    int (*rename)(const char *from, const char *to, bool noreplace);
    int (*unlink)(const char *path);
    int (*flock)(int fd, int operation);
    // The names in a directory, without "." and "..", in no particular order.
    int (*list_dir)(const char *path, std::vector<std::string> &names);
    ssize_t (*readlink)(const char *path, char *buf, size_t size);
};

// The calls in force. Starts as the real system calls.
extern FsSeam fs;

// The real system calls, for putting back after a test.
const FsSeam &real_fs();
