#include "render.h"

#include <algorithm>

namespace {

// The texels [begin, end) of a cell's edge behind map pixel p of a tile's edge.
std::pair<int, int> texel_span(int p, int scale) {
    const int begin = p * TILE_SIZE / scale;
    const int end = ((p + 1) * TILE_SIZE + scale - 1) / scale;
    return {begin, std::max(begin + 1, end)};
}

std::vector<TexelSums> cell_sums(const TilesetImage &tileset, std::int64_t cx, std::int64_t cy,
                                 int scale) {
    std::vector<TexelSums> sums(static_cast<std::size_t>(scale) * scale);
    const std::int64_t cols = (tileset.width + TILE_SIZE - 1) / TILE_SIZE;
    const std::int64_t rows = (tileset.height + TILE_SIZE - 1) / TILE_SIZE;
    const bool inside = cx >= 0 && cy >= 0 && cx < cols && cy < rows;
    for (int py = 0; py < scale; ++py) {
        const auto [y0, y1] = texel_span(py, scale);
        for (int px = 0; px < scale; ++px) {
            const auto [x0, x1] = texel_span(px, scale);
            TexelSums &s = sums[static_cast<std::size_t>(py) * scale + px];
            s.count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
            if (!inside) continue;
            for (int ty = y0; ty < y1; ++ty) {
                const std::int64_t y = cy * TILE_SIZE + ty;
                if (y >= tileset.height) break;
                for (int tx = x0; tx < x1; ++tx) {
                    const std::int64_t x = cx * TILE_SIZE + tx;
                    if (x >= tileset.width) break;
                    const std::uint8_t *t = &tileset.rgba[(y * tileset.width + x) * 4];
                    s.r += std::uint64_t{t[0]} * t[3];
                    s.g += std::uint64_t{t[1]} * t[3];
                    s.b += std::uint64_t{t[2]} * t[3];
                }
            }
        }
    }
    return sums;
}

const std::vector<TexelSums> &sums_for(TilePainter &painter, std::int64_t cx, std::int64_t cy) {
    const TilesetImage &t = *painter.tileset;
    // Every cell outside the picture looks the same, so they share one entry.
    const bool inside = cx >= 0 && cy >= 0 && cx < (t.width + TILE_SIZE - 1) / TILE_SIZE &&
                        cy < (t.height + TILE_SIZE - 1) / TILE_SIZE;
    const std::pair<std::int64_t, std::int64_t> key =
        inside ? std::pair{cx, cy} : std::pair{std::int64_t{-1}, std::int64_t{-1}};
    auto it = painter.cells.find(key);
    if (it == painter.cells.end())
        it = painter.cells.emplace(key, cell_sums(t, key.first, key.second, painter.scale)).first;
    return it->second;
}

// sum * tint * tint alpha / (count * 255^3), rounded to nearest.
std::uint8_t blend(std::uint64_t sum, std::uint8_t tint, std::uint8_t tint_alpha,
                   std::uint64_t count) {
    const std::uint64_t num = sum * tint * tint_alpha;
    const std::uint64_t den = count * 255 * 255 * 255;
    return static_cast<std::uint8_t>((2 * num + den) / (2 * den));
}

}  // namespace

void paint_chunk(TilePainter &painter, const Chunk &chunk, MapImage &image, std::size_t left,
                 std::size_t top) {
    const int n = painter.scale;
    for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
            const Tile &tile = chunk.tiles[lx][ly];
            if (tile.type == NOTHING) continue;
            const std::vector<TexelSums> &sums = sums_for(painter, tile.atlas_x, tile.atlas_y);
            const Color t = tile.tint;
            for (int py = 0; py < n; ++py) {
                const std::size_t y = top + static_cast<std::size_t>(ly) * n + py;
                std::uint8_t *row =
                    &image.rgb[(y * image.width + left + static_cast<std::size_t>(lx) * n) * 3];
                for (int px = 0; px < n; ++px) {
                    const TexelSums &s = sums[static_cast<std::size_t>(py) * n + px];
                    row[px * 3] = blend(s.r, t.r, t.a, s.count);
                    row[px * 3 + 1] = blend(s.g, t.g, t.a, s.count);
                    row[px * 3 + 2] = blend(s.b, t.b, t.a, s.count);
                }
            }
        }
    }
}
