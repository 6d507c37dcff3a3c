/*
 * Makes a uniquely named directory that is deleted with its object, and switches the working
 * directory for a scope. A ScopedCwd declared after its TempDir is destroyed first, so the process
 * has left the directory before it is removed.
 */
#include "support/bench_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quon-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp fills in the X's in place, so it needs a writable, terminated copy.
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (ec)
        std::fprintf(stderr, "bench: cannot remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

ScopedCwd::ScopedCwd(const std::string &dir) {
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    // With an error code a failed change back does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}
