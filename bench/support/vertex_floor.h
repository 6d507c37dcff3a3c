// The least a batching layer must do per quad: write its four vertices (position, texture
// coordinate, colour) into a preallocated buffer. The same code serves every floor figure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FloorVertex {
    float x, y;  // world pixels
    float u, v;  // normalised texture coordinates
    std::uint8_t r, g, b, a;
};

struct FloorQuad {
    float x, y;    // top-left corner
    float sx, sy;  // source rectangle's corner in the texture, pixels
    std::uint8_t r, g, b, a;
};

inline constexpr std::size_t FRAME_QUADS = 9 * 32 * 32;

// A frame's worth of 16 by 16 quads from a 448 by 48 texture.
std::vector<FloorQuad> floor_quads();

// Writes 4 * quads.size() vertices to `out`.
void write_floor_vertices(const std::vector<FloorQuad> &quads, FloorVertex *out);
