// Frame bracket, clearing and the 2D camera.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "batch.h"
#include "gl.h"
#include "input.h"
#include "present.h"
#include "raylib.h"
#include "timing.h"
#include "window.h"

int g_last_frame_draw_calls;
int g_last_frame_plain_draw_calls;
int g_last_frame_culled;
int g_last_frame_clears_skipped;

namespace {

const float IDENTITY[6] = {1, 0, 0, 1, 0, 0};

// RLCOMPAT_FRAME_LOG=FILE: one line a frame, drawn or left out, its monotonic time in seconds
// at the end of the frame's wait, for tests that look for gaps between frames. -1: not asked for;
// -2: not looked up yet.
int frame_log = -2;

void log_frame() {
    if (frame_log == -2) {
        const char *path = std::getenv("RLCOMPAT_FRAME_LOG");
        frame_log = path != nullptr && path[0] != '\0'
                        ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)
                        : -1;
    }
    if (frame_log < 0) return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%lld.%06ld\n",
                                static_cast<long long>(ts.tv_sec), ts.tv_nsec / 1000);
    if (n > 0 && write(frame_log, line, static_cast<size_t>(n)) < 0) frame_log = -1;
}

}  // namespace

extern "C" {

void BeginDrawing(void) {
    g_batch.draw_calls = 0;
    g_batch.plain_draw_calls = 0;
    g_batch.culled = 0;
    g_batch.clears_skipped = 0;
    batch_set_view(IDENTITY);
}

// The frame is drawn and swapped only when its picture is not the one on screen (present.cpp);
// the wait, the frame time and the input go on every frame alike.
void EndDrawing(void) {
    batch_flush();
    const bool presented = g_window.handle != nullptr && present_frame();
    g_last_frame_draw_calls = g_batch.draw_calls;
    g_last_frame_plain_draw_calls = g_batch.plain_draw_calls;
    g_last_frame_culled = g_batch.culled;
    g_last_frame_clears_skipped = g_batch.clears_skipped;
    timing_end_frame(presented);
    if (g_window.handle != nullptr) log_frame();
    // Events are read after the wait, so the next frame sees input as fresh as it can be.
    if (g_window.handle != nullptr) input_sample();
}

void ClearBackground(Color color) {
    if (g_window.handle == nullptr) return;
    batch_clear(color);
}

// screen = rotate((world - target) * zoom, rotation) + offset
void BeginMode2D(Camera2D camera) {
    float radians = camera.rotation * (3.14159265358979323846f / 180.0f);
    float c = std::cos(radians) * camera.zoom, s = std::sin(radians) * camera.zoom;
    float view[6] = {c,
                     s,
                     -s,
                     c,
                     camera.offset.x - (c * camera.target.x - s * camera.target.y),
                     camera.offset.y - (s * camera.target.x + c * camera.target.y)};
    batch_set_view(view);
}

void EndMode2D(void) { batch_set_view(IDENTITY); }

}  // extern "C"
