// The frame loop's side of quitting: after the first request the window stays and frames go
// on, without play, while the writer finishes. Once that has lasted a second a line says so,
// and a further request made while that line is on screen quits at once. A quick second
// request, before the line is shown, is not one: on a working disk the game is gone by then.
#pragma once

#include <cstddef>
#include <string>

// Seconds of waiting before the quitting line is shown.
inline constexpr float QUITTING_LINE_SECONDS = 1.0f;

enum class QuitStep {
    PLAY,   // no quit asked for: the frame plays
    BEGIN,  // the first request: the finish begins
    WAIT,   // waiting for the writer: the frame is drawn, keys other than quit do nothing
    FORCE,  // a request while the quitting line is on screen: quit without waiting
};

struct Quitting {
    bool asked = false;
    float waited = 0;         // frame time since the first request
    bool line_shown = false;  // a presented frame had the quitting line
};

// At the head of a frame: `request` when a quit request came since the last frame (Escape,
// the close button, a quit signal), `frame_time` the last frame's length.
QuitStep quit_step(Quitting &q, bool request, float frame_time);

// Whether this frame draws the quitting line; call quitting_line_presented once it is drawn.
bool quitting_line_due(const Quitting &q);
void quitting_line_presented(Quitting &q);

// "Quitting: saving 3 chunks; press Escape again to quit without them"
std::string quitting_text(std::size_t chunks);
