// A frame's draw stream: everything that decides its picture, in order, kept until the end of
// the frame. The batch records its flushes and clears here instead of drawing them at once, so
// the frame can be compared with the one on screen before anything reaches the GPU.
#pragma once

#include <cstdint>
#include <vector>

#include "batch.h"

enum StepKind : uint32_t { STEP_DRAW = 1, STEP_CLEAR = 2 };

// One flush of the batch or one clear. Only 4-byte fields, so two steps compare as bytes.
struct StreamStep {
    uint32_t kind;
    uint32_t clear_rgba;  // STEP_CLEAR: the colour, as batch_pack has it
    // STEP_DRAW: records [first, first + count) of the frame, the first that needs blending
    // (count when none does), the texture and its size.
    int32_t first, count, blend_from;
    uint32_t texture;
    int32_t texture_width, texture_height;
    float view[6];          // the view the quads are drawn under
    float screen[2];        // the drawing size in screen pixels
    uint32_t plain_shader;  // the plain shader was allowed
};
static_assert(sizeof(StreamStep) == 17 * 4, "a step has no padding");

struct FrameStream {
    std::vector<StreamStep> steps;
    std::vector<QuadRecord> records;
    int fb_width, fb_height;  // the framebuffer the frame is drawn into
    // Steps already drawn: a read-back draws the frame so far before it ends.
    int drawn_steps;
};

// The frame being recorded.
extern FrameStream g_stream;

// True when the two frames draw the same steps, quads and framebuffer size: the same picture
// over a cleared buffer.
bool stream_same(const FrameStream &a, const FrameStream &b);

// True when the frame clears before it draws anything, so its picture does not depend on what
// the buffer held before.
bool stream_starts_with_clear(const FrameStream &s);

void stream_reset(FrameStream &s);
