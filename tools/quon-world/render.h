// Map pictures, drawn a row of pixels at a time at `scale` map pixels per tile.
//
// From TILESET_MIN_SCALE on, every tile is drawn as the game draws it: its tileset cell
// times its tint, blended over the black background. Each map pixel of a tile stands for
// the cell's texels under it (at scale 16 exactly one, at scale 8 four, averaged). A texel's
// share is its colour times its alpha, so a transparent texel counts as the black behind
// it. Texels outside the picture count as transparent, as do cells that lie outside it
// altogether.
//
// Below TILESET_MIN_SCALE a sprite shrinks to a smudge in which a dark green tree cannot
// be told from dark olive ground, so each tile is the flat colour of its kind instead
// (tiles/tile_kinds.h).
//
// Chunks with no file and damaged chunk files have colours of their own at every scale.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tiles/tile_kinds.h"
#include "tileset_image.h"
#include "world/chunk.h"

using MapColour = FlatColour;

// Beside the colours of the tile kinds, and as far from them in hue and brightness, so that
// each reads on its own at one pixel a tile.
inline constexpr MapColour MISSING_COLOUR{56, 64, 96};    // no chunk file
inline constexpr MapColour DAMAGED_COLOUR{230, 40, 120};  // a chunk file that cannot be read

constexpr int TILESET_MIN_SCALE = 8;

// Over the texels behind one map pixel: the sums of colour times alpha, and how many.
struct TexelSums {
    std::uint64_t r = 0;
    std::uint64_t g = 0;
    std::uint64_t b = 0;
    std::uint64_t count = 0;
};

// What a tile's block of pixels depends on.
struct BlockKey {
    std::int64_t atlas_x = 0;
    std::int64_t atlas_y = 0;
    std::uint32_t tint = 0;
    std::uint32_t flat = 0;  // 0: tileset pixels; else 1 + a flat colour's index
    bool operator==(const BlockKey &) const = default;
};

struct BlockKeyHash {
    std::size_t operator()(const BlockKey &k) const;
};

struct TilePainter {
    const TilesetImage *tileset = nullptr;
    int scale = 1;
    // scale x scale sums per tileset cell, row by row, made when the cell is first drawn.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<TexelSums>> cells;
    // scale x scale x 3 bytes per kind of tile, made when first drawn.
    std::unordered_map<BlockKey, std::vector<std::uint8_t>, BlockKeyHash> blocks;
    std::size_t block_bytes = 0;
};

// A chunk ready to be drawn row by row: each tile's block, indexed ly * CHUNK_SIZE + lx.
struct PaintedChunk {
    std::array<const std::uint8_t *, CHUNK_SIZE * CHUNK_SIZE> blocks{};
};

// The colour a tile of this type gets below TILESET_MIN_SCALE: its kind's map_colour.
MapColour flat_colour(TileType type);

// Valid until the next trim_blocks.
void prepare_chunk(TilePainter &painter, const Chunk &chunk, PaintedChunk &out);

// Map pixel row `row` (0 to CHUNK_SIZE * scale - 1) of a chunk, CHUNK_SIZE * scale * 3 bytes.
void paint_chunk_row(const PaintedChunk &chunk, int scale, int row, std::uint8_t *out);

// A row of `pixels` pixels all of one colour.
void fill_row(MapColour colour, std::size_t pixels, std::uint8_t *out);

// Forgets the blocks once they take more than a few megabytes (a world of many tints), so
// the cache stays bounded. Invalidates every PaintedChunk.
void trim_blocks(TilePainter &painter);
