#include "map_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "world/chunk_file.h"
#include "world/paths.h"

namespace {

// Worth handing to the reader, which has the last word, as it has for the game: a regular file
// long enough, or a link it may read through.
bool drawable(const Entry &e) {
    return (e.file_kind == FileKind::REGULAR &&
            e.size >= static_cast<std::int64_t>(CHUNK_FILE_BYTES)) ||
           e.file_kind == FileKind::SYMLINK;
}

}  // namespace

MapPlan plan_map(const ChunksDir &dir) {
    MapPlan plan;
    for (const Entry &e : dir.entries) {
        if (e.name_kind != NameKind::CHUNK && e.name_kind != NameKind::DAMAGED) {
            ++plan.not_chunks;
            continue;
        }
        PlannedChunk &p = plan.chunks[{e.coord.y, e.coord.x}];
        // A sound file wins over what the game set aside for the same chunk.
        if (e.name_kind == NameKind::CHUNK && drawable(e)) p = {ChunkState::SAVED, &e};
    }
    return plan;
}

bool plan_bounds(const MapPlan &plan, ChunkBounds &out) {
    if (plan.chunks.empty()) return false;
    const auto &[first_y, first_x] = plan.chunks.begin()->first;
    out = {first_x, first_y, first_x, first_y};
    for (const auto &[yx, chunk] : plan.chunks) {
        out.min_x = std::min(out.min_x, yx.second);
        out.max_x = std::max(out.max_x, yx.second);
    }
    out.max_y = plan.chunks.rbegin()->first.first;
    return true;
}

ChunkCounts count_inside(const MapPlan &plan, const ChunkBounds &b) {
    ChunkCounts n;
    for (auto it = plan.chunks.lower_bound({b.min_y, b.min_x}); it != plan.chunks.end(); ++it) {
        const auto [y, x] = it->first;
        if (y > b.max_y) break;
        if (x < b.min_x || x > b.max_x) continue;
        ++n.planned;
        if (it->second.state == ChunkState::DAMAGED) ++n.damaged;
    }
    return n;
}

ChunkBounds largest_group(const MapPlan &plan) {
    std::unordered_set<ChunkCoord, ChunkCoordHash> left;
    for (const auto &[yx, chunk] : plan.chunks) left.insert({yx.second, yx.first});
    ChunkBounds best;
    std::size_t best_size = 0;
    std::vector<ChunkCoord> todo;
    // Groups are started in the plan's order, so that of two as large the northern one wins.
    for (const auto &[yx, chunk] : plan.chunks) {
        const ChunkCoord start{yx.second, yx.first};
        if (left.erase(start) == 0) continue;
        ChunkBounds b{start.x, start.y, start.x, start.y};
        std::size_t size = 0;
        todo.assign(1, start);
        while (!todo.empty()) {
            const ChunkCoord c = todo.back();
            todo.pop_back();
            ++size;
            b = {std::min(b.min_x, c.x), std::min(b.min_y, c.y), std::max(b.max_x, c.x),
                 std::max(b.max_y, c.y)};
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    // Unsigned steps wrap at the ends of the range instead of overflowing;
                    // chunks at both ends of it are not neighbours, so wrapping is skipped.
                    const std::uint64_t nx = static_cast<std::uint64_t>(c.x) + dx;
                    const std::uint64_t ny = static_cast<std::uint64_t>(c.y) + dy;
                    const ChunkCoord n{static_cast<std::int64_t>(nx),
                                       static_cast<std::int64_t>(ny)};
                    if ((dx < 0 && n.x > c.x) || (dx > 0 && n.x < c.x)) continue;
                    if ((dy < 0 && n.y > c.y) || (dy > 0 && n.y < c.y)) continue;
                    if (left.erase(n) != 0) todo.push_back(n);
                }
        }
        if (size > best_size) {
            best_size = size;
            best = b;
        }
    }
    return best;
}
