// Frame bracket, clearing and the 2D camera.
#include <cmath>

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
