// The one window and its GL context.
#pragma once

#include "gl.h"
#include "raylib.h"

struct WindowState {
    GLFWwindow *handle;
    unsigned config_flags;
    int width, height;        // screen size in window coordinates
    int fb_width, fb_height;  // framebuffer size in pixels, as the viewport has it
    int pending_fb_width, pending_fb_height;
    int pending_width, pending_height;  // latest size reported by GLFW, applied at the next sample
    bool resized;                       // the size changed at the last sample
    bool close_requested;  // the close button or the exit key, since the sample before the last
    int exit_key = KEY_ESCAPE;  // as SetExitKey left it; KEY_NULL: none
};

extern WindowState g_window;

// Applies a size change reported since the last sample: viewport, projection and the resize flag.
void window_sample_size();
