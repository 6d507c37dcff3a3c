#include "rename_spy.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace spy {

std::vector<Rename> renames;

std::vector<Rename> renames_to(const std::string &path) {
    std::vector<Rename> found;
    for (const Rename &r : renames)
        if (r.to == path) found.push_back(r);
    return found;
}

}  // namespace spy

namespace {

// The path of `name` relative to the directory open on `dirfd`, as the tests name files:
// relative to the working directory.
std::string path_at(int dirfd, const char *name) {
    if (dirfd == AT_FDCWD || name[0] == '/') return name;
    char dir[PATH_MAX];
    const ssize_t n =
        readlink(("/proc/self/fd/" + std::to_string(dirfd)).c_str(), dir, sizeof dir - 1);
    if (n < 0) return name;
    dir[n] = '\0';
    std::string path = std::string(dir) + "/" + name;
    const std::string cwd = std::filesystem::current_path().string() + "/";
    if (path.starts_with(cwd)) path.erase(0, cwd.size());
    return path;
}

}  // namespace

// Take the place of the C library's rename calls in this test executable; the system call
// does the work.
extern "C" int renameat(int olddirfd, const char *from, int newdirfd, const char *to) noexcept {
    spy::renames.push_back({path_at(newdirfd, to), test::read_bytes(path_at(olddirfd, from))});
    return static_cast<int>(syscall(SYS_renameat2, olddirfd, from, newdirfd, to, 0));
}

extern "C" int rename(const char *from, const char *to) noexcept {
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
