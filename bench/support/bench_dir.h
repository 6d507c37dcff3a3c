// Temporary working directories: the game uses paths relative to the working directory.
#pragma once

#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Makes `dir` the working directory for its lifetime, then goes back.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::string &dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd &) = delete;
    ScopedCwd &operator=(const ScopedCwd &) = delete;

  private:
    std::string previous_;
};

// The usual case: a temporary directory that is also the working directory.
class BenchDir {
  public:
    BenchDir() : cwd_(dir_.path()) {}
    const std::string &path() const { return dir_.path(); }

  private:
    TempDir dir_;
    ScopedCwd cwd_;
};
