/*
 * Gives tests a scratch directory and a temporary working directory, both undone by destructors,
 * plus helpers to read, write and delete files. Declare a ScopedCwd after the TempDir it enters,
 * so the process leaves the directory before it is removed.
 */
#include "temp_dir.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

TempDir::TempDir(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in a null byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = buf.data();
}

TempDir::~TempDir() {
    if (keep_)
        std::fprintf(stderr, "kept %s\n", path_.c_str());
    else
        remove_tree(path_);
}

ScopedCwd::ScopedCwd(const std::string &dir) {
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    // The error code form doesn't throw on a failed change, which in a destructor would end the
    // program.
    std::filesystem::current_path(previous_, ec);
}

void remove_tree(const std::string &path) {
    nftw(
        path.c_str(),
        [](const char *p, const struct stat *, int, struct FTW *) {
            remove(p);  // best effort: go on with the rest
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

std::string read_file(const std::string &path, bool *ok) {
    std::string out;
    // Without O_NONBLOCK, opening a pipe that has no writer would hang.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool good = fd >= 0;
    char buf[65536];
    while (good) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) good = false;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (fd >= 0) close(fd);
    if (ok != nullptr) *ok = good;
    return good ? out : std::string();
}

void write_file(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    const bool good = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // a full disk may show up only here.
    if (std::fclose(f) != 0 || !good) throw std::runtime_error("cannot write " + path);
}
