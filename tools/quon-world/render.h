// Map pictures: every tile as the game draws it, its tileset cell times its tint, blended
// over the black background, at `scale` map pixels per tile.
//
// Each map pixel of a tile stands for the cell's texels under it: at scale 16 exactly one,
// at scale 1 all 256 of them, averaged. A texel's share is its colour times its alpha, so a
// transparent texel counts as the black behind it. Texels outside the picture count as
// transparent, as do cells that lie outside it altogether.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tileset_image.h"
#include "world/chunk.h"

struct MapImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, 3 bytes a pixel, black where nothing is drawn
};

// Over the texels behind one map pixel: the sums of colour times alpha, and how many.
struct TexelSums {
    std::uint64_t r = 0;
    std::uint64_t g = 0;
    std::uint64_t b = 0;
    std::uint64_t count = 0;
};

struct TilePainter {
    const TilesetImage *tileset = nullptr;
    int scale = 1;
    // scale x scale sums per tileset cell, row by row, made when the cell is first drawn.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<TexelSums>> cells;
};

// Draws every tile of the chunk that is not NOTHING, its local (0, 0) at map pixel
// (left, top). The tiles must lie inside the image.
void paint_chunk(TilePainter &painter, const Chunk &chunk, MapImage &image, std::size_t left,
                 std::size_t top);
