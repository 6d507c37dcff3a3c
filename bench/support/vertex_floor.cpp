/*
 * Lays one frame of quads out in a grid and expands each into its four corners.
 */
#include "support/vertex_floor.h"

std::vector<FloorQuad> floor_quads() {
    std::vector<FloorQuad> quads(FRAME_QUADS);
    // 96 quads to a row: quad 97 is column 1 of row 1, at (16, 16).
    for (std::size_t k = 0; k < FRAME_QUADS; ++k)
        quads[k] = {static_cast<float>(k % 96) * 16,
                    static_cast<float>(k / 96) * 16,
                    16,
                    32,
                    30,
                    30,
                    0,
                    255};
    return quads;
}

void write_floor_vertices(const std::vector<FloorQuad> &quads, FloorVertex *out) {
    const float tex_w = 448, tex_h = 48, size = 16;
    for (const FloorQuad &q : quads) {
        const float u0 = q.sx / tex_w, v0 = q.sy / tex_h;
        const float u1 = (q.sx + size) / tex_w, v1 = (q.sy + size) / tex_h;
        // Corners run top-left, bottom-left, bottom-right, top-right. For a source corner of (16,
        // 32), v goes from 32/48 to 48/48, the texture's bottom edge.
        out[0] = {q.x, q.y, u0, v0, q.r, q.g, q.b, q.a};
        out[1] = {q.x, q.y + size, u0, v1, q.r, q.g, q.b, q.a};
        out[2] = {q.x + size, q.y + size, u1, v1, q.r, q.g, q.b, q.a};
        out[3] = {q.x + size, q.y, u1, v0, q.r, q.g, q.b, q.a};
        out += 4;
    }
}
