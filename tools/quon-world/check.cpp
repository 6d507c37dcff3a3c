/*
 * Turns a listing of a world's chunks directory into a report and an exit status. Listed entries
 * are judged one at a time: those named as chunks are read and decoded, the others are judged by
 * file kind and name alone. A single CheckReport is passed by reference through the helpers, which
 * add problems and totals to it. Nothing is printed to standard output until the whole listing has
 * been judged, and the status then depends on whether any problem was noted.
 */
#include "check.h"

#include <cstdio>

#include "coord_text.h"
#include "kind_text.h"
#include "world/chunk_file.h"
#include "world/disk/disk.h"
#include "world/paths.h"

namespace {

// Only exactly 1 takes the singular, so 0 gives "0 trees".
std::string count_of(std::size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Decodes a whole chunk file with the game's own decoder and notes what the game would
// take differently from what its name says.
void check_chunk_contents(const Entry &e, const ChunkBytes &bytes, CheckReport &report) {
    const Chunk chunk = decode_chunk(bytes);
    // Counted before the coordinates are compared, so a chunk under the wrong name still counts as
    // read and its tiles are still scanned; one file can therefore add two problems.
    ++report.chunks_read;
    if (chunk.x != e.coord.x || chunk.y != e.coord.y)
        report.problems.push_back({e.name, "holds chunk " + coord_text(chunk.x, chunk.y) +
                                               ", not " + coord_text(e.coord.x, e.coord.y) +
                                               " as its name says"});

    std::size_t odd = 0;
    std::string first;
    for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
            const TileType type = chunk.tiles[lx][ly].type;
            if (type == WALL) ++report.trees;
            // The increment runs only for unknown types, and its old value is 0 just once: with
            // three odd tiles, odd ends at 3 while first keeps the earliest, scanning ly within
            // lx.
            if (!tile_kind(type).known && odd++ == 0)
                first = std::to_string(static_cast<int>(type)) + " at local " + coord_text(lx, ly);
        }
    }
    if (odd > 0)
        report.problems.push_back({e.name, count_of(odd, "tile", "tiles") +
                                               " with a type outside " + known_types_text() +
                                               " (first: " + first + ")"});
}

// The same reader and the same words as the game's own lines about the file.
void check_chunk_file(const ChunksDir &dir, const Entry &e, CheckReport &report) {
    // Decoded only in the WHOLE case; a damaged or unreadable file adds a problem but leaves
    // chunks_read and trees alone.
    ChunkBytes bytes;
    const ChunkFileRead r = read_chunk_file(join_path(dir.path, e.name), bytes);
    switch (r.state) {
    case ChunkFileState::WHOLE: check_chunk_contents(e, bytes, report); break;
    case ChunkFileState::DAMAGED:
        report.problems.push_back({e.name, "damaged (" + r.why + ")"});
        break;
    case ChunkFileState::UNREADABLE:
        report.problems.push_back({e.name, "cannot read (" + r.why + ")"});
        break;
    case ChunkFileState::MISSING: break;  // gone since it was listed
    }
}

}  // namespace

CheckReport check_chunks(const ChunksDir &dir) {
    CheckReport report;
    for (const Entry &e : dir.entries) {
        // The order of these tests decides the wording: a directory with a temporary file's name
        // is reported as not a regular file, since file kind is tested before the remaining name
        // kinds.
        if (e.name_kind == NameKind::CHUNK) {
            // Whatever lies at a chunk path, links included, is judged as the game loads it.
            check_chunk_file(dir, e, report);
        } else if (e.file_kind == FileKind::UNSTATABLE) {
            report.problems.push_back({e.name, "cannot stat: " + e.error});
        } else if (e.file_kind != FileKind::REGULAR) {
            report.problems.push_back(
                {e.name, std::string("not a regular file (") + file_kind_text(e.file_kind) + ")"});
        } else if (e.name_kind == NameKind::TEMP) {
            report.problems.push_back({e.name, "stray temporary file of an unfinished save"});
        } else if (e.name_kind == NameKind::DAMAGED) {
            report.problems.push_back({e.name, "damaged chunk file set aside by the game"});
        } else {
            report.problems.push_back({e.name, "not a chunk file name"});
        }
    }
    return report;
}

std::string summary_line(const CheckReport &report) {
    return count_of(report.chunks_read, "chunk", "chunks") + " read, " +
           count_of(report.trees, "tree", "trees") + ", " +
           count_of(report.problems.size(), "problem", "problems");
}

int run_check(const std::string &world_dir) {
    ChunksDir dir;
    const std::string error = list_chunks_dir(world_dir, dir);
    // An empty string means the listing succeeded.
    if (!error.empty()) {
        std::fprintf(stderr, "quon-world: %s\n", error.c_str());
        // Kept apart from 1, which means the check ran and found problems.
        return 2;
    }
    const CheckReport report = check_chunks(dir);
    for (const Problem &p : report.problems)
        std::printf("%s: %s\n", join_path(dir.path, p.name).c_str(), p.what.c_str());
    std::printf("%s\n", summary_line(report).c_str());
    return report.problems.empty() ? 0 : 1;
}
