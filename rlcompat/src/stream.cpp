// Comparing two frames' draw streams: byte compares of what was recorded anyway.
#include "stream.h"

#include <cstring>

FrameStream g_stream;

bool stream_same(const FrameStream &a, const FrameStream &b) {
    // Equal sizes are checked first: && stops there, so memcmp never reads past the end of the
    // shorter vector.
    return a.fb_width == b.fb_width && a.fb_height == b.fb_height &&
           a.steps.size() == b.steps.size() && a.records.size() == b.records.size() &&
           std::memcmp(a.steps.data(), b.steps.data(), a.steps.size() * sizeof(StreamStep)) == 0 &&
           std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(QuadRecord)) ==
               0;
}

bool stream_starts_with_clear(const FrameStream &s) {
    return !s.steps.empty() && s.steps.front().kind == STEP_CLEAR;
}

void stream_reset(FrameStream &s) {
    // clear() keeps the capacity, so later frames record mostly without allocating. The
    // framebuffer size is left, as present_frame sets it before each compare.
    s.steps.clear();
    s.records.clear();
    s.drawn_steps = 0;
}
