#include "rename_spy.h"

#include <fcntl.h>
#include <stdio.h>

namespace spy {

std::vector<Rename> renames;

std::vector<Rename> renames_to(const std::string &path) {
    std::vector<Rename> found;
    for (const Rename &r : renames)
        if (r.to == path) found.push_back(r);
    return found;
}

}  // namespace spy

// Takes the place of the C library's rename in this test executable; renameat does the work.
extern "C" int rename(const char *from, const char *to) noexcept {
    spy::renames.push_back({to, test::read_bytes(from)});
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
