// Leaving out frames the screen already shows. A frame is left out only when its stream equals
// the stream of the frame on screen, that stream was swapped as often as there are buffers
// (after a swap the back buffer's contents are undefined, or the frame before), the frame
// clears before drawing (so its picture is its stream's alone), and nothing since told of a
// lost or changed picture: an expose, a size change, iconify or restore, a focus change.
// Everything else of the frame (the wait, the frame time, the input) goes on as before.
#include "present.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "batch.h"
#include "gl.h"
#include "stream.h"
#include "window.h"

PresentCounts g_present;

namespace {

// Swaps of the same stream before the next copy of it may be left out: one per buffer.
constexpr int BUFFERS = 2;

struct PresentState {
    FrameStream shown;  // the stream of the frame on screen
    int shown_swaps;    // swaps of it in a row, with nothing disturbing the window between
    bool disturbed;     // the picture on screen cannot be trusted: show the next frame
    bool iconified;
    bool present_all;  // RLCOMPAT_PRESENT_ALL=1, for benchmarks: every frame is swapped
};

PresentState state;

void on_refresh(GLFWwindow *) {
    ++g_present.exposures;
    state.disturbed = true;
}

void on_iconify(GLFWwindow *, int iconified) {
    state.iconified = iconified != 0;
    state.disturbed = true;
}

void on_focus(GLFWwindow *, int) { state.disturbed = true; }

}  // namespace

void present_attach(GLFWwindow *window) {
    const char *all = std::getenv("RLCOMPAT_PRESENT_ALL");
    state.present_all = all != nullptr && std::strcmp(all, "1") == 0;
    state.disturbed = true;
    state.shown_swaps = 0;
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetWindowIconifyCallback(window, on_iconify);
    glfwSetWindowFocusCallback(window, on_focus);
}

void present_invalidate() { state.disturbed = true; }

void present_set_all(bool on) { state.present_all = on; }

bool present_frame() {
    FrameStream &frame = g_stream;
    frame.fb_width = g_window.fb_width;
    frame.fb_height = g_window.fb_height;
    // A frame read back before its end is already drawn into the back buffer: it is shown.
    const bool skip = frame.drawn_steps == 0 && !state.present_all && !state.disturbed &&
                      !state.iconified && state.shown_swaps >= BUFFERS &&
                      stream_starts_with_clear(frame) && stream_same(frame, state.shown);
    // Visibility is asked only of frames that would be shown: it is a round trip to the server.
    const bool show =
        !skip && !state.iconified && glfwGetWindowAttrib(g_window.handle, GLFW_VISIBLE) != 0;
    if (show) {
        batch_draw_recorded();
        glfwSwapBuffers(g_window.handle);
        ++g_present.presented;
        const bool again = !state.disturbed && stream_same(frame, state.shown);
        state.shown_swaps = again ? state.shown_swaps + 1 : 1;
        state.disturbed = false;
        std::swap(state.shown, frame);
    } else if (skip) {
        ++g_present.skipped;
    } else {
        // Hidden or iconified: nothing of ours is on screen, so the next visible frame is shown.
        state.disturbed = true;
    }
    g_present.last_presented = show;
    stream_reset(frame);
    return show;
}
