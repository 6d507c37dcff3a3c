/*
 * Sorts what a chunks directory holds and gathers faults as lines of text, going on to the next
 * entry after each one. A directory listing feeds both the check and the snapshot. The check loads
 * every chunk file that passes into a map from coordinates to raw bytes, and the tree count then
 * works on that map without touching the disk. A chunk file rejected by the check is therefore
 * absent from the map, and its trees count as lost too.
 */
#include "world_check.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "temp_dir.h"
#include "world/chunk_io.h"
#include "world/coords.h"
#include "world/paths.h"

namespace {

// A directory that cannot be opened gives an empty list, just as an empty one does. The names come
// in readdir's order, which is not sorted.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

void check_chunk_file(const std::string &path, const std::string &name, ChunkCoord named,
                      DirCheck &out) {
    struct stat st;
    // lstat does not follow links, so a symlink to a good chunk file is reported as well.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.problems.push_back(name + ": not a regular file");
        return;
    }
    bool ok = false;
    const std::string bytes = read_file(path, &ok);
    if (!ok || bytes.size() != CHUNK_FILE_BYTES) {
        out.problems.push_back(name + ": " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    ChunkBytes image;
    std::memcpy(image.data(), bytes.data(), image.size());
    // The size alone does not prove the file belongs under its name, so the coordinates stored
    // inside must match those parsed from the name.
    const Chunk chunk = decode_chunk(image);
    if (chunk.x != named.x || chunk.y != named.y) {
        out.problems.push_back(name + ": holds chunk " + std::to_string(chunk.x) + "_" +
                               std::to_string(chunk.y));
        return;
    }
    out.files[named] = image;
}

}  // namespace

DirCheck check_chunks_dir(const std::string &chunks_dir) {
    DirCheck out;
    for (const std::string &name : entries(chunks_dir)) {
        ChunkCoord c;
        const bool chunk = parse_chunk_file_name(name, c);
        const bool temp = is_temp_file_name(name);
        if (chunk && temp)
            out.problems.push_back(name + ": a temporary name that reads as a chunk name");
        else if (chunk)
            check_chunk_file(join_path(chunks_dir, name), name, c, out);
        else if (temp)
            ++out.temp_files;
        else
            out.problems.push_back(name + ": neither a chunk file nor a save temporary");
    }
    return out;
}

int count_lost_trees(const ChunkFiles &files, const std::vector<TilePos> &trees,
                     std::vector<std::string> &problems) {
    std::uint8_t want[TILE_RECORD_BYTES];
    encode_tile(tree_tile, want);
    int lost = 0;
    for (const TilePos &t : trees) {
        const ChunkCoord c = world_pos_to_chunk_pos(vec2i_to_vec2(t.x, t.y));
        const Vec2i local = get_local_chunk_pos(t.x, t.y);
        const auto found = files.find(c);
        // Records run with local x as the slow index: local (2, 3) is record 2 * CHUNK_SIZE + 3
        // after the header.
        const std::size_t at =
            CHUNK_HEADER_BYTES +
            TILE_RECORD_BYTES * static_cast<std::size_t>(local.x * CHUNK_SIZE + local.y);
        // The whole record must match, so a tile differing in a single byte is lost. A tree listed
        // twice is counted twice.
        if (found != files.end() && std::memcmp(found->second.data() + at, want, sizeof want) == 0)
            continue;
        ++lost;
        problems.push_back("tree at tile " + std::to_string(t.x) + " " + std::to_string(t.y) +
                           (found == files.end() ? ": no chunk file" : ": not in its file"));
    }
    return lost;
}

std::map<std::string, std::string> snapshot_dir(const std::string &dir) {
    std::map<std::string, std::string> out;
    for (const std::string &name : entries(dir)) {
        const std::string path = join_path(dir, name);
        struct stat st;
        const bool regular = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        out[name] = regular ? read_file(path) : "<other>";
    }
    return out;
}
