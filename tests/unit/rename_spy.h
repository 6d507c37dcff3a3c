// Records every rename the code under test makes, with the contents of the file renamed, so
// a test can see each save of a chunk file even when a later save replaces it.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace spy {

struct Rename {
    std::string to;
    test::Bytes contents;
};

extern std::vector<Rename> renames;

// The recorded renames onto `path`.
std::vector<Rename> renames_to(const std::string &path);

}  // namespace spy
