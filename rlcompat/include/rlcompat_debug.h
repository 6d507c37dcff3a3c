// Hooks for the layer's own window tests; not part of the raylib API.
#ifndef RLCOMPAT_DEBUG_H
#define RLCOMPAT_DEBUG_H

#include <stdbool.h>

#if defined(__cplusplus)
extern "C" {
#endif

// Draw calls issued during the last frame that ended with EndDrawing.
int rlc_debug_last_frame_draw_calls(void);

// Draws what is batched so far and copies the framebuffer into rgba (width x height x 4 bytes,
// top row first). Call between BeginDrawing and EndDrawing; returns false without a window.
bool rlc_debug_read_screen(unsigned char *rgba, int width, int height);

#if defined(__cplusplus)
}
#endif

#endif  // RLCOMPAT_DEBUG_H
