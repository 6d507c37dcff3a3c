// The quad batch: every textured quad of a frame goes through here. Quads of one texture
// collect in a CPU array of one record each and go to the GPU in one draw call; the vertex
// shader expands a record to its four corners and applies the camera, so pushing a quad is one
// record store.
#pragma once

#include <cstdint>

#include "raylib.h"

// Three 16-byte texels of the records buffer texture; the last texel's other words are unused.
struct alignas(16) QuadRecord {
    float x, y, w, h;      // destination, in the current drawing coordinates
    float sx, sy, sw, sh;  // source rectangle in texels
    uint32_t color;        // RGBA bytes in memory order
};

// 65536 vertices, the reach of 16-bit indices; its 49152 texels of records stay within the
// smallest buffer texture GL 3.3 allows.
enum { BATCH_MAX_QUADS = 16384 };

struct Batch {
    unsigned texture;  // texture of the quads collected so far, 0 before the first
    int quads;
    int draw_calls;  // since the frame began
    QuadRecord records[BATCH_MAX_QUADS];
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
    // Count first: the record's uint32_t store may alias the int counter, forcing a reload.
    int slot = g_batch.quads++;
    g_batch.records[slot] = QuadRecord{x, y, w, h, sx, sy, sw, sh, color};
}
