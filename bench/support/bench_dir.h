// The working directory of a benchmark: the game uses paths relative to it.
#pragma once

#include <string>

#include "temp_dir.h"

// A temporary directory (tests/support/temp_dir.h) that is also the working directory.
class BenchDir {
  public:
    BenchDir() : dir_("quon-bench"), cwd_(dir_.path()) {}
    const std::string &path() const { return dir_.path(); }

  private:
    TempDir dir_;
    ScopedCwd cwd_;
};
