// The quad batch: every textured quad of a frame goes through here. Quads of one texture
// collect in a CPU vertex array and go to the GPU in one draw call; the camera is applied in
// the vertex shader, so pushing a quad is four vertex writes.
#pragma once

#include <cstdint>

#include "raylib.h"

struct Vertex {
    float x, y;  // in the current drawing coordinates (world when a camera is active)
    float u, v;
    uint32_t color;  // RGBA bytes in memory order
};

enum { BATCH_MAX_QUADS = 16384 };  // 65536 vertices, the reach of 16-bit indices

struct Batch {
    unsigned texture;  // texture of the quads collected so far, 0 before the first
    float inv_width, inv_height;
    int quads;
    int draw_calls;  // since the frame began
    Vertex vertices[BATCH_MAX_QUADS * 4];
};

extern Batch g_batch;

bool batch_init(int screen_width, int screen_height);
void batch_flush();
void batch_set_screen_size(int width, int height);
// World-to-screen transform as a 2x3 affine matrix (a, b, c, d, tx, ty):
// screen = (a*x + c*y + tx, b*x + d*y + ty). Flushes what was drawn under the previous one.
void batch_set_view(const float view[6]);
// Slow path of batch_quad: flushes and switches to another texture, or empties a full batch.
void batch_begin(unsigned texture, int width, int height);
// Forgets a texture that is about to be deleted.
void batch_release_texture(unsigned texture);

inline uint32_t batch_pack(Color c) {
    return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 |
           static_cast<uint32_t>(c.b) << 16 | static_cast<uint32_t>(c.a) << 24;
}

// Quad of size w x h at (x, y) sampling texels [sx, sx + sw) x [sy, sy + sh).
inline void batch_quad(unsigned texture, int tex_width, int tex_height, float x, float y, float w,
                       float h, float sx, float sy, float sw, float sh, uint32_t color) {
    if (texture != g_batch.texture || g_batch.quads == BATCH_MAX_QUADS) {
        batch_begin(texture, tex_width, tex_height);
    }
    float u0 = sx * g_batch.inv_width, u1 = (sx + sw) * g_batch.inv_width;
    float v0 = sy * g_batch.inv_height, v1 = (sy + sh) * g_batch.inv_height;
    Vertex *v = g_batch.vertices + g_batch.quads * 4;
    v[0] = Vertex{x, y, u0, v0, color};
    v[1] = Vertex{x, y + h, u0, v1, color};
    v[2] = Vertex{x + w, y + h, u1, v1, color};
    v[3] = Vertex{x + w, y, u1, v0, color};
    ++g_batch.quads;
}
