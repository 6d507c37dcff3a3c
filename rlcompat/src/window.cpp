// Window and context creation, close and resize state.
#include "window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch.h"
#include "input.h"
#include "present.h"
#include "raylib.h"
#include "text.h"
#include "timing.h"

WindowState g_window;

namespace {

// GLFW's last message while the window is being set up, folded into the one failure line.
char init_error[512];
// While true, GLFW errors are kept for fail() instead of being printed one by one.
bool initialising = false;

void on_glfw_error(int code, const char *message) {
    if (initialising) {
        std::snprintf(init_error, sizeof init_error, "%s (GLFW error 0x%x)", message, code);
        return;
    }
    std::fprintf(stderr, "GLFW error 0x%x: %s\n", code, message);
}

// Ends the process, so InitWindow needs no cleanup paths of its own. glfwTerminate may be called
// even when glfwInit failed, and it destroys a window already made.
[[noreturn]] void fail(const char *what) {
    if (init_error[0] != '\0') {
        std::fprintf(stderr, "InitWindow: %s: %s\n", what, init_error);
    } else {
        std::fprintf(stderr, "InitWindow: %s\n", what);
    }
    glfwTerminate();
    std::exit(1);
}

// Only notes the size: the viewport and the public sizes change in window_sample_size, so they
// hold still between two samples.
void on_framebuffer_size(GLFWwindow *, int width, int height) {
    g_window.pending_fb_width = width;
    g_window.pending_fb_height = height;
    present_invalidate();
}

void on_window_size(GLFWwindow *, int width, int height) {
    g_window.pending_width = width;
    g_window.pending_height = height;
    present_invalidate();
}

}  // namespace

void window_sample_size() {
    // Framebuffer and window size are compared apart, since one can change without the other, as
    // when the content scale changes. Only the window size sets the resize flag.
    if (g_window.pending_fb_width != g_window.fb_width ||
        g_window.pending_fb_height != g_window.fb_height) {
        g_window.fb_width = g_window.pending_fb_width;
        g_window.fb_height = g_window.pending_fb_height;
        glViewport(0, 0, g_window.fb_width, g_window.fb_height);
    }
    // Worked out anew at each sample, so a change from 800 to 1000 wide reads true after one
    // sample and false after the next, unless the size changed again.
    g_window.resized =
        g_window.pending_width != g_window.width || g_window.pending_height != g_window.height;
    if (!g_window.resized) return;
    g_window.width = g_window.pending_width;
    g_window.height = g_window.pending_height;
    batch_set_screen_size(g_window.width, g_window.height);
}

extern "C" {

// Flags add up over several calls. InitWindow reads them, so the vsync hint has to be set before
// it.
void SetConfigFlags(unsigned int flags) { g_window.config_flags |= flags; }

void InitWindow(int width, int height, const char *title) {
    if (g_window.handle != nullptr) return;
    initialising = true;
    // GLFW allows this before glfwInit, and it has to come first to catch the errors of glfwInit
    // itself.
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) fail("cannot open a window, no display available");

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    // Created hidden, and shown only once it has been placed.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow *window = glfwCreateWindow(width, height, title ? title : "", nullptr, nullptr);
    if (window == nullptr) fail("cannot create a window with an OpenGL 3.3 core context");

    // Centre on the primary monitor before showing, so the window never jumps.
    int refresh_rate = 60;
    if (GLFWmonitor *monitor = glfwGetPrimaryMonitor()) {
        if (const GLFWvidmode *mode = glfwGetVideoMode(monitor)) {
            // An 800 wide window on a 1920 wide monitor goes to x = 560. One larger than the
            // monitor gives a negative value, which becomes 0 to keep the top left corner on
            // screen.
            int x = (mode->width - width) / 2, y = (mode->height - height) / 2;
            glfwSetWindowPos(window, x > 0 ? x : 0, y > 0 ? y : 0);
            // GLFW may not know the rate; 60 then stands.
            if (mode->refreshRate > 0) refresh_rate = mode->refreshRate;
        }
    }
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    // epoxy gives 3.3 as 33. Both this and the swap interval need the context made current above.
    if (epoxy_gl_version() < 33) fail("the OpenGL context is older than 3.3");
    glfwSwapInterval((g_window.config_flags & FLAG_VSYNC_HINT) ? 1 : 0);

    g_window.handle = window;
    // The sizes are read back, as the window system may not grant the ones asked for. The pending
    // sizes start out equal, so the first sample reports no resize unless one has happened.
    glfwGetWindowSize(window, &g_window.width, &g_window.height);
    g_window.pending_width = g_window.width;
    g_window.pending_height = g_window.height;
    glfwGetFramebufferSize(window, &g_window.fb_width, &g_window.fb_height);
    g_window.pending_fb_width = g_window.fb_width;
    g_window.pending_fb_height = g_window.fb_height;
    glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
    glfwSetWindowSizeCallback(window, on_window_size);

    glViewport(0, 0, g_window.fb_width, g_window.fb_height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!batch_init(g_window.width, g_window.height)) fail("cannot build the drawing shader");
    text_init();
    input_attach(window);
    present_attach(window);
    // From here on GLFW errors go straight to stderr.
    initialising = false;
    // At 60 Hz with vsync this is 1/60 s, about 16.7 ms, which a left-out frame waits when no
    // target is set.
    timing_set_swap_period((g_window.config_flags & FLAG_VSYNC_HINT) ? 1.0 / refresh_rate : 0.0);
    // Comes last so that the time spent on setup is not counted in the first frame.
    timing_start();
}

bool WindowShouldClose(void) {
    // Without a window a game's main loop ends at once instead of running unseen.
    if (g_window.handle == nullptr) return true;
    return g_window.close_requested;
}

bool IsWindowResized(void) { return g_window.resized; }
int GetScreenWidth(void) { return g_window.width; }
int GetScreenHeight(void) { return g_window.height; }

}  // extern "C"
