#include "check.h"

#include <cstdio>

#include "chunk_read.h"
#include "world/chunk_file.h"
#include "world/paths.h"

namespace {

std::string count_of(std::size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string coord_text(std::int64_t x, std::int64_t y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Decodes a whole chunk file with the game's own decoder and notes what the game would
// take differently from what its name says.
void check_chunk_contents(const Entry &e, const ChunkBytes &bytes, CheckReport &report) {
    const Chunk chunk = decode_chunk(bytes);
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
            if (type > FOLIAGE && odd++ == 0)
                first = std::to_string(static_cast<int>(type)) + " at local " + coord_text(lx, ly);
        }
    }
    if (odd > 0)
        report.problems.push_back({e.name, count_of(odd, "tile", "tiles") +
                                               " with a type outside 0..2 (first: " + first + ")"});
}

void check_chunk_file(const ChunksDir &dir, const Entry &e, CheckReport &report) {
    ChunkBytes bytes;
    const ChunkRead r = read_chunk_bytes(join_path(dir.path, e.name), bytes);
    switch (r.outcome) {
    case ReadOutcome::OK: check_chunk_contents(e, bytes, report); break;
    case ReadOutcome::WRONG_SIZE:
        report.problems.push_back({e.name, "wrong size: " + count_of(r.size, "byte", "bytes") +
                                               ", a chunk file has " +
                                               std::to_string(CHUNK_FILE_BYTES)});
        break;
    case ReadOutcome::NOT_REGULAR: report.problems.push_back({e.name, "not a regular file"}); break;
    case ReadOutcome::FAILED: report.problems.push_back({e.name, "cannot read: " + r.error}); break;
    }
}

}  // namespace

CheckReport check_chunks(const ChunksDir &dir) {
    CheckReport report;
    for (const Entry &e : dir.entries) {
        if (e.file_kind == FileKind::UNSTATABLE) {
            report.problems.push_back({e.name, "cannot stat: " + e.error});
        } else if (e.file_kind != FileKind::REGULAR) {
            report.problems.push_back(
                {e.name, std::string("not a regular file (") + file_kind_text(e.file_kind) + ")"});
        } else {
            switch (e.name_kind) {
            case NameKind::CHUNK: check_chunk_file(dir, e, report); break;
            case NameKind::TEMP:
                report.problems.push_back({e.name, "stray temporary file of an unfinished save"});
                break;
            case NameKind::DAMAGED:
                report.problems.push_back({e.name, "damaged chunk file set aside by the game"});
                break;
            case NameKind::OTHER:
                report.problems.push_back({e.name, "not a chunk file name"});
                break;
            }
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
    if (!error.empty()) {
        std::fprintf(stderr, "quon-world: %s\n", error.c_str());
        return 2;
    }
    const CheckReport report = check_chunks(dir);
    for (const Problem &p : report.problems)
        std::printf("%s: %s\n", join_path(dir.path, p.name).c_str(), p.what.c_str());
    std::printf("%s\n", summary_line(report).c_str());
    return report.problems.empty() ? 0 : 1;
}
