// General directory helpers of the disk layer: whether a directory is there, making one,
// links, stat and the entries of a directory. Like the rest of the layer, they go through the
// seam of fs_seam.h.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

// True when the path names a directory, following symbolic links.
bool disk_is_directory(const std::string &path);

// One mkdir with mode 0775: true when it made the directory. Its new entry is made durable at
// once by an fsync of the parent or, with `to_sync`, the parent is added to it for whoever
// makes it durable later (disk_start does, on the writer's thread).
bool disk_make_directory(const std::string &path, std::vector<std::string> *to_sync = nullptr);

// Every missing directory of the path, top first, each as disk_make_directory makes one
// ("mkdir -p"); the outcome is not examined. With `to_sync`, none is synced: the parents to
// sync are added to it instead.
void disk_make_directories(const std::string &path, std::vector<std::string> *to_sync = nullptr);

// The same, for a caller that must know it worked: 0 when the whole path is a directory
// afterwards, else the errno of the first level that could not be made (EEXIST: something
// else stands there), with that level in `failed`.
int disk_make_directories_checked(const std::string &path, std::string &failed,
                                  std::vector<std::string> *to_sync = nullptr);

// Where a symbolic link points (readlink(2)), or "" when it cannot be read.
std::string disk_read_link(const std::string &path);

// stat(2): 0 or an errno value.
int disk_stat(const std::string &path, struct stat &st);

struct DiskEntry {
    std::string name;
    int err = 0;     // of lstat; st is valid when 0
    struct stat st;  // lstat: links are not followed
};

// The entries of a directory, without "." and "..", in no particular order. 0 or an errno.
int disk_list(const std::string &dir, std::vector<DiskEntry> &out);
