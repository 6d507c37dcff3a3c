// Making writes and namespace changes durable: an fsync of the file, or of the directory
// that holds the names.
#pragma once

#include <string>
#include <string_view>

// The directory part of a path as composed: "data" for "data/worlds", "." for "data".
std::string parent_dir(std::string_view path);

// fsync of an open file or directory, resumed when a signal cuts it short. Returns 0 or an
// errno value.
int sync_fd(int fd);

// fsync of a directory. Returns 0 or an errno value.
int sync_dir(const std::string &dir);
