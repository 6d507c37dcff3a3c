// Test hooks: draw-call, culling, skipped-clear and presented-frame counts, culling and shader
// switches, framebuffer read-back.
#include <vector>

#include "batch.h"
#include "gl.h"
#include "present.h"
#include "rlcompat_debug.h"
#include "window.h"

// EndDrawing copies these out of g_batch, whose own counters BeginDrawing zeroes, so a hook called
// in the middle of a frame still reports the last one ended.
extern int g_last_frame_draw_calls;
extern int g_last_frame_plain_draw_calls;
extern int g_last_frame_culled;
extern int g_last_frame_clears_skipped;

extern "C" {

int rlc_debug_last_frame_draw_calls(void) { return g_last_frame_draw_calls; }
int rlc_debug_last_frame_plain_draw_calls(void) { return g_last_frame_plain_draw_calls; }
int rlc_debug_last_frame_culled(void) { return g_last_frame_culled; }
int rlc_debug_last_frame_clears_skipped(void) { return g_last_frame_clears_skipped; }

bool rlc_debug_last_frame_presented(void) { return g_present.last_presented; }
long rlc_debug_presented_frames(void) { return g_present.presented; }
long rlc_debug_skipped_frames(void) { return g_present.skipped; }
long rlc_debug_exposures(void) { return g_present.exposures; }
void rlc_debug_set_present_all(bool on) { present_set_all(on); }

void rlc_debug_set_unblended_opaque(bool on) { batch_set_unblended_opaque(on); }
void rlc_debug_set_plain_shader(bool on) { batch_set_plain_shader(on); }

// batch_quad culls before it stores a record, so the switch acts only on quads pushed after it;
// those already collected end in a step of their own first.
void rlc_debug_set_culling(bool on) {
    batch_flush();
    batch_set_culling(on);
}

// `rgba` must have room for width * height * 4 bytes; without a window it is left untouched.
bool rlc_debug_read_screen(unsigned char *rgba, int width, int height) {
    if (g_window.handle == nullptr) return false;
    // Collected quads and a waiting clear reach the framebuffer only when drawn, so the read would
    // miss them without this.
    batch_finish();
    std::vector<unsigned char> rows(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL rows run bottom-up; the caller wants the top row first.
    size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // With height 3, output row 0 comes from GL row 2 and output row 2 from GL row 0.
        const unsigned char *src = rows.data() + (height - 1 - y) * stride;
        std::copy(src, src + stride, rgba + y * stride);
    }
    return true;
}

}  // extern "C"
