// The quad batch: every textured quad of a frame goes through here. Quads of one texture
// collect in a CPU array of one record each and go to the GPU in one draw call; the vertex
// shader expands a record to its four corners and applies the camera, so pushing a quad is one
// record store.
#pragma once

#include <cstdint>

#include "opacity.h"
#include "raylib.h"

// Three 16-byte texels of the records buffer texture; the last texel's other words are unused.
struct alignas(16) QuadRecord {
    float x, y, w, h;      // destination, in the current drawing coordinates
    float sx, sy, sw, sh;  // source rectangle in texels
    uint32_t color;        // RGBA bytes in memory order
    uint32_t unused[3];    // written as zeros, so records compare as bytes
};

// 65536 vertices, the reach of 16-bit indices; its 49152 texels of records stay within the
// smallest buffer texture GL 3.3 allows.
enum { BATCH_MAX_QUADS = 16384, BATCH_NO_BLEND = BATCH_MAX_QUADS };

// What a quad must reach into to be drawn: the window less a quarter pixel, in screen pixels, and
// the current view that takes a quad there. With culling off the bounds are infinite.
struct CullWindow {
    float a, b, c, d, tx, ty;  // the view, as batch_set_view has it
    float min_x, min_y, max_x, max_y;
    // Without rotation the window is a rectangle in world space too, and a quad is judged there
    // with four comparisons, no transform.
    bool axis_aligned;
    float world_min_x, world_min_y, world_max_x, world_max_y;
};

struct Batch {
    unsigned texture;  // texture of the quads collected so far, 0 before the first
    int quads;
    int draw_calls;        // since the frame began
    int plain_draw_calls;  // of those, drawn with the shader that does not clamp sampling
    int culled;            // quads left out since the frame began
    int clears_skipped;    // clears left out since the frame began, the quads after hid them
    // Of the texture, null when its quads always blend.
    const Opacity *opacity;
    // The first quad that needs blending; those before it are all opaque.
    int blend_from;
    CullWindow cull;
    QuadRecord records[BATCH_MAX_QUADS];
};

extern Batch g_batch;

bool batch_init(int screen_width, int screen_height);
// Ends the quads collected so far: they go into the frame's draw stream (stream.h) as one
// step, drawn when the frame is drawn.
void batch_flush();
// Clears the framebuffer before the quads that follow. The clear waits for the next flush that
// draws and is left out when the opaque quads of that flush hide every pixel of it.
void batch_clear(Color color);
// Draws the steps of the frame's stream not drawn yet, and a clear still waiting.
void batch_draw_recorded();
// Flushes and draws what is recorded: before the frame is read back.
void batch_finish();
void batch_set_screen_size(int width, int height);
// World-to-screen transform as a 2x3 affine matrix (a, b, c, d, tx, ty):
// screen = (a*x + c*y + tx, b*x + d*y + ty). Flushes what was drawn under the previous one.
void batch_set_view(const float view[6]);
// Slow path of batch_quad: flushes and switches to another texture, or empties a full batch.
void batch_begin(unsigned texture, int width, int height);
// Forgets a texture that is about to be deleted.
void batch_release_texture(unsigned texture);
// Drawing opaque quads without blending, on by default (off only for tests).
void batch_set_unblended_opaque(bool on);
// Drawing with the plain shader where it gives the same pixels, on by default (off only for
// tests).
void batch_set_plain_shader(bool on);
// Culling of quads wholly outside the window, on by default (off only for tests and benchmarks).
void batch_set_culling(bool on);

inline uint32_t batch_pack(Color c) {
    return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 |
           static_cast<uint32_t>(c.b) << 16 | static_cast<uint32_t>(c.a) << 24;
}

// True when the w x h quad at (x, y) lands wholly outside the window under the current view.
// The view is affine, so the box around its four transformed corners is the transformed
// origin plus, per axis, the negative and the positive parts of the two edge vectors.
inline bool batch_outside(float x, float y, float w, float h) {
    const CullWindow &v = g_batch.cull;
    if (v.axis_aligned) {
        const float x1 = x + w, y1 = y + h;
        return (x1 < x ? x : x1) < v.world_min_x || (x1 < x ? x1 : x) > v.world_max_x ||
               (y1 < y ? y : y1) < v.world_min_y || (y1 < y ? y1 : y) > v.world_max_y;
    }
    float px = v.a * x + v.c * y + v.tx, py = v.b * x + v.d * y + v.ty;
    float ex = v.a * w, fx = v.c * h, ey = v.b * w, fy = v.d * h;
    float lo_x = px + (ex < 0 ? ex : 0) + (fx < 0 ? fx : 0);
    float hi_x = px + (ex > 0 ? ex : 0) + (fx > 0 ? fx : 0);
    float lo_y = py + (ey < 0 ? ey : 0) + (fy < 0 ? fy : 0);
    float hi_y = py + (ey > 0 ? ey : 0) + (fy > 0 ? fy : 0);
    return hi_x < v.min_x || lo_x > v.max_x || hi_y < v.min_y || lo_y > v.max_y;
}

// Quad of size w x h at (x, y) sampling texels [sx, sx + sw) x [sy, sy + sh).
inline void batch_quad(unsigned texture, int tex_width, int tex_height, float x, float y, float w,
                       float h, float sx, float sy, float sw, float sh, uint32_t color) {
    if (batch_outside(x, y, w, h)) {
        ++g_batch.culled;
        return;
    }
    if (texture != g_batch.texture || g_batch.quads == BATCH_MAX_QUADS) {
        batch_begin(texture, tex_width, tex_height);
    }
    // Count first: the record's uint32_t store may alias the int counter, forcing a reload.
    int slot = g_batch.quads++;
    if (g_batch.blend_from == BATCH_NO_BLEND &&
        ((color >> 24) != 255 || g_batch.opacity == nullptr ||
         !opacity_rect_opaque(*g_batch.opacity, sx, sy, sw, sh))) {
        g_batch.blend_from = slot;
    }
    g_batch.records[slot] = QuadRecord{x, y, w, h, sx, sy, sw, sh, color, {}};
}
