/*
 * Encodes a square of generated chunks straight into files, without opening a world. The seed is
 * fixed and runs on from chunk to chunk, so the trees fall on the same tiles in each run.
 */
#include "support/map_world.h"

#include <cstdint>
#include <fstream>

#include "world/chunk_file.h"
#include "world/disk/disk.h"
#include "world/disk/disk_dirs.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

constexpr int HALF = 7;  // chunks -7..7 each way

}  // namespace

// Generated chunks with one tile in 16 a planted tree, so the picture is not all one tile.
void write_map_bench_world(const std::string &world) {
    disk_make_directory(world);
    disk_make_directory(chunks_dir(world));
    ChunkBytes bytes;
    std::uint32_t seed = 12345;
    for (int y = -HALF; y <= HALF; ++y)
        for (int x = -HALF; x <= HALF; ++x) {
            Chunk chunk = generate_chunk(x, y);
            for (auto &column : chunk.tiles)
                for (Tile &tile : column) {
                    seed = seed * 1664525u + 1013904223u;
                    // The top four bits are zero for one value in 16. The first step from 12345
                    // wraps to 87628868, below 2^28, so the very first tile becomes a tree.
                    if (seed >> 28 == 0) tile = tree_tile;
                }
            encode_chunk(chunk, bytes);
            std::ofstream(join_path(chunks_dir(world), chunk_file_name(x, y)), std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
}
