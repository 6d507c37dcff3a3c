// Hooks for the layer's own window tests; not part of the raylib API.
#ifndef RLCOMPAT_DEBUG_H
#define RLCOMPAT_DEBUG_H

#include <stdbool.h>

#if defined(__cplusplus)
extern "C" {
#endif

// Draw calls issued during the last frame that ended with EndDrawing.
int rlc_debug_last_frame_draw_calls(void);

// Of those, the draw calls made with the plain shader, the one that does not keep sampling
// inside each source rectangle (used where texels land on whole pixels).
int rlc_debug_last_frame_plain_draw_calls(void);

// Quads left out of the last frame because they fell wholly outside the window.
int rlc_debug_last_frame_culled(void);

// Clears left out of the last frame because the opaque quads drawn after them hid the window.
int rlc_debug_last_frame_clears_skipped(void);

// Switches culling of quads outside the window on (the default) or off; what is batched so
// far is drawn first. RLCOMPAT_CULL=0 in the environment switches it off from the start.
void rlc_debug_set_culling(bool on);

// Switches drawing quads over wholly opaque texels at full tint alpha without blending on (the
// default) or off; what is batched so far is drawn first.
void rlc_debug_set_unblended_opaque(bool on);

// Lets the batch use the plain shader where it gives the same pixels (the default), or keeps
// the clamping one for every draw; what is batched so far is drawn first.
void rlc_debug_set_plain_shader(bool on);

// Whether the last frame that ended with EndDrawing was drawn and swapped to the screen. A
// frame whose picture is the one on screen is not (nor is any while the window is hidden or
// iconified); then it made no draw call.
bool rlc_debug_last_frame_presented(void);

// Frames swapped since the window opened, and frames left out because the screen showed them.
long rlc_debug_presented_frames(void);
long rlc_debug_skipped_frames(void);

// Swaps every frame, also those the screen already shows (on), or leaves those out (off, the
// default): a switch for benchmarks, which compare the two. RLCOMPAT_PRESENT_ALL=1 in the
// environment switches it on when the window opens.
void rlc_debug_set_present_all(bool on);

// Expose and refresh requests the window has had from the window system since it opened.
long rlc_debug_exposures(void);

// Draws what is batched so far and copies the framebuffer into rgba (width x height x 4 bytes,
// top row first). Call between BeginDrawing and EndDrawing; returns false without a window.
// A frame read back is always swapped at its end.
bool rlc_debug_read_screen(unsigned char *rgba, int width, int height);

#if defined(__cplusplus)
}
#endif

#endif  // RLCOMPAT_DEBUG_H
