/*
 * Paints chunks as RGB rows out of square blocks, one block for each distinct look of a tile.
 * prepare_chunk finds or makes the block of every tile and leaves pointers to them in a
 * PaintedChunk; paint_chunk_row then copies one pixel row at a time through those pointers. The
 * blocks belong to the painter's cache, so trim_blocks may run only once the prepared chunks have
 * been painted.
 */
#include "render.h"

#include <algorithm>
#include <cstring>

namespace {

// At scale 512 a block takes 512 * 512 * 3 = 786432 bytes, so the 22nd one goes over this.
constexpr std::size_t BLOCK_BUDGET = 16u << 20;

// The texels [begin, end) of a cell's edge behind map pixel p of a tile's edge.
std::pair<int, int> texel_span(int p, int scale) {
    const int begin = p * TILE_SIZE / scale;
    // Rounded up while begin is rounded down, so neighbouring pixels may share a texel: a 16-texel
    // edge at scale 5 gives [0, 4), then [3, 7).
    const int end = ((p + 1) * TILE_SIZE + scale - 1) / scale;
    return {begin, std::max(begin + 1, end)};
}

bool cell_inside(const TilesetImage &t, std::int64_t cx, std::int64_t cy) {
    return cx >= 0 && cy >= 0 && cx < (t.width + TILE_SIZE - 1) / TILE_SIZE &&
           cy < (t.height + TILE_SIZE - 1) / TILE_SIZE;
}

std::vector<TexelSums> cell_sums(const TilesetImage &tileset, std::int64_t cx, std::int64_t cy,
                                 int scale) {
    std::vector<TexelSums> sums(static_cast<std::size_t>(scale) * scale);
    const bool inside = cell_inside(tileset, cx, cy);
    for (int py = 0; py < scale; ++py) {
        const auto [y0, y1] = texel_span(py, scale);
        for (int px = 0; px < scale; ++px) {
            const auto [x0, x1] = texel_span(px, scale);
            TexelSums &s = sums[static_cast<std::size_t>(py) * scale + px];
            // Counts the whole span even where the picture ends inside it or the cell lies
            // outside, so missing texels darken the average as black would.
            s.count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
            if (!inside) continue;
            for (int ty = y0; ty < y1; ++ty) {
                const std::int64_t y = cy * TILE_SIZE + ty;
                if (y >= tileset.height) break;
                for (int tx = x0; tx < x1; ++tx) {
                    const std::int64_t x = cx * TILE_SIZE + tx;
                    if (x >= tileset.width) break;
                    const std::uint8_t *t = &tileset.rgba[(y * tileset.width + x) * 4];
                    // Weighting by alpha keeps the colour hidden in transparent texels out of the
                    // sum.
                    s.r += std::uint64_t{t[0]} * t[3];
                    s.g += std::uint64_t{t[1]} * t[3];
                    s.b += std::uint64_t{t[2]} * t[3];
                }
            }
        }
    }
    return sums;
}

// Sums are kept untinted, so tiles that differ only in tint share them. Neither the scale nor the
// tileset is in the key: a painter with filled caches must keep both.
const std::vector<TexelSums> &sums_for(TilePainter &painter, std::int64_t cx, std::int64_t cy) {
    // Every cell outside the picture looks the same, so they share one entry.
    const std::pair<std::int64_t, std::int64_t> key =
        cell_inside(*painter.tileset, cx, cy) ? std::pair{cx, cy}
                                              : std::pair{std::int64_t{-1}, std::int64_t{-1}};
    auto it = painter.cells.find(key);
    if (it == painter.cells.end())
        it = painter.cells
                 .emplace(key, cell_sums(*painter.tileset, key.first, key.second, painter.scale))
                 .first;
    return it->second;
}

// sum * tint * tint alpha / (count * 255^3), rounded to nearest.
std::uint8_t blend(std::uint64_t sum, std::uint8_t tint, std::uint8_t tint_alpha,
                   std::uint64_t count) {
    // One opaque white texel of two, under a full white tint, has sum 65025 and count 2: 127.5,
    // rounded to 128.
    const std::uint64_t num = sum * tint * tint_alpha;
    const std::uint64_t den = count * 255 * 255 * 255;
    return static_cast<std::uint8_t>((2 * num + den) / (2 * den));
}

// Every unknown type byte shares the one index after the known kinds.
std::uint32_t flat_index(TileType type) {
    return tile_kind(type).known ? std::uint32_t{type} : std::uint32_t{TILE_KIND_COUNT};
}

MapColour colour_at(std::uint32_t index) {
    return index < TILE_KIND_COUNT ? TILE_KINDS[index].map_colour : UNKNOWN_TILE_KIND.map_colour;
}

// A flat key drops atlas cell and tint, so all tiles of a type share a block; the 1 added to the
// index leaves flat == 0 to mean a textured block.
BlockKey key_of(const Tile &tile, int scale) {
    // A kind the game does not draw (NOTHING) is its flat colour at every scale.
    if (scale < TILESET_MIN_SCALE || !tile_kind(tile.type).drawn)
        return {0, 0, 0, 1 + flat_index(tile.type)};
    const Color c = tile.tint;
    const std::uint32_t tint =
        std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8 | c.a;
    return {tile.atlas_x, tile.atlas_y, tint, 0};
}

std::vector<std::uint8_t> make_block(TilePainter &painter, const Tile &tile, const BlockKey &key) {
    const int n = painter.scale;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(n) * n * 3);
    if (key.flat != 0) {
        fill_row(colour_at(key.flat - 1), static_cast<std::size_t>(n) * n, block.data());
        return block;
    }
    const std::vector<TexelSums> &sums = sums_for(painter, tile.atlas_x, tile.atlas_y);
    const Color t = tile.tint;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const TexelSums &s = sums[i];
        block[i * 3] = blend(s.r, t.r, t.a, s.count);
        block[i * 3 + 1] = blend(s.g, t.g, t.a, s.count);
        block[i * 3 + 2] = blend(s.b, t.b, t.a, s.count);
    }
    return block;
}

}  // namespace

std::size_t BlockKeyHash::operator()(const BlockKey &k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.atlas_x) * 0x9E3779B97F4A7C15ull;
    // The shifted h carries high bits of the earlier product down into the low ones.
    h ^= static_cast<std::uint64_t>(k.atlas_y) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= (std::uint64_t{k.tint} << 8 | k.flat) * 0x165667B19E3779F9ull + (h >> 32);
    return static_cast<std::size_t>(h);
}

MapColour flat_colour(TileType type) { return tile_kind(type).map_colour; }

void prepare_chunk(TilePainter &painter, const Chunk &chunk, PaintedChunk &out) {
    for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
        for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
            const Tile &tile = chunk.tiles[lx][ly];
            const BlockKey key = key_of(tile, painter.scale);
            auto it = painter.blocks.find(key);
            if (it == painter.blocks.end()) {
                it = painter.blocks.emplace(key, make_block(painter, tile, key)).first;
                painter.block_bytes += it->second.size();
            }
            // Stored row by row, though the chunk's tiles are indexed x first, so that painting a
            // row reads neighbouring pointers.
            out.blocks[static_cast<std::size_t>(ly) * CHUNK_SIZE + lx] = it->second.data();
        }
    }
}

// `row` counts pixels from the chunk's top: at scale 4, row 9 is in tile row 2, one row down its
// blocks, 12 bytes in. Writes CHUNK_SIZE * scale * 3 bytes.
void paint_chunk_row(const PaintedChunk &chunk, int scale, int row, std::uint8_t *out) {
    const std::size_t n = static_cast<std::size_t>(scale);
    const std::size_t ly = static_cast<std::size_t>(row) / n;
    const std::size_t offset = static_cast<std::size_t>(row) % n * n * 3;
    for (std::size_t lx = 0; lx < CHUNK_SIZE; ++lx)
        std::memcpy(out + lx * n * 3, chunk.blocks[ly * CHUNK_SIZE + lx] + offset, n * 3);
}

void fill_row(MapColour colour, std::size_t pixels, std::uint8_t *out) {
    for (std::size_t i = 0; i < pixels; ++i) {
        out[i * 3] = colour.r;
        out[i * 3 + 1] = colour.g;
        out[i * 3 + 2] = colour.b;
    }
}

// Drops every block at once, which leaves the pointers in any PaintedChunk dangling; prepare_chunk
// therefore only adds to the cache and may overshoot the budget. The texel sums stay, so textured
// blocks are cheaper to make again.
void trim_blocks(TilePainter &painter) {
    if (painter.block_bytes <= BLOCK_BUDGET) return;
    painter.blocks.clear();
    painter.block_bytes = 0;
}
