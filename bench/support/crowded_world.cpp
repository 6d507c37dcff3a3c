#include "support/crowded_world.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "world/chunk_io.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

std::unique_ptr<TempDir> crowded;

}  // namespace

const std::string &crowded_world_dir() {
    if (crowded) return crowded->path();
    crowded = std::make_unique<TempDir>();
    ScopedCwd cwd(crowded->path());
    World world = make_bench_world();
    // Rows 1000 and beyond: far from every chunk a benchmark loads.
    const std::int64_t first_row = 1000;
    // A file system caps the links to one file (ext4: 65,000), so start a new one now and then.
    constexpr int LINKS_PER_FILE = 10000;
    std::string original;
    for (int k = 0; k < CROWDED_FILES; ++k) {
        const std::int64_t x = k % 1000, y = first_row + k / 1000;
        const std::string name = chunk_path(world.data_path, x, y);
        if (k % LINKS_PER_FILE == 0) {
            save_chunk(generate_chunk(x, y), world);
            disk_wait(*world.disk);  // on disk before it is linked
            original = name;
        } else if (link(original.c_str(), name.c_str()) != 0) {
            std::perror(("bench: cannot link " + name).c_str());
            crowded.reset();
            std::exit(EXIT_FAILURE);
        }
    }
    return crowded->path();
}

void remove_crowded_world() { crowded.reset(); }
