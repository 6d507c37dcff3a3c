// The one scratch directory of every test and benchmark: made fresh, removed with everything
// in it when done; going into it for a while; and reading and writing whole files in it.
#pragma once

#include <string>

class TempDir {
  public:
    // Made under $TMPDIR (or /tmp) with a unique name starting with `prefix`.
    explicit TempDir(const std::string &prefix = "quon-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // Leaves the directory in place, e.g. so a failure can be looked at.
    void keep() { keep_ = true; }

  private:
    std::string path_;
    bool keep_ = false;
};

// Makes `dir` the working directory for its lifetime, then goes back: the game uses paths
// relative to the working directory.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::string &dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd &) = delete;
    ScopedCwd &operator=(const ScopedCwd &) = delete;

  private:
    std::string previous_;
};

// Removes a path and, for a directory, all it holds. Never follows symbolic links.
void remove_tree(const std::string &path);

// The whole contents of a regular file, or "" with `ok` false.
std::string read_file(const std::string &path, bool *ok = nullptr);
void write_file(const std::string &path, const std::string &bytes);
