/*
 * Decides, from a Quitting record the caller keeps between frames, whether a frame plays, begins
 * the quit, waits or forces it.
 */
#include "game/quitting.h"

QuitStep quit_step(Quitting &q, bool request, float frame_time) {
    if (!q.asked) {
        if (!request) return QuitStep::PLAY;
        q.asked = true;
        q.waited = 0;
        return QuitStep::BEGIN;
    }
    if (request && q.line_shown) return QuitStep::FORCE;
    // A second request made before the line was shown lands here too, and only adds waiting time.
    q.waited += frame_time;
    return QuitStep::WAIT;
}

bool quitting_line_due(const Quitting &q) { return q.asked && q.waited >= QUITTING_LINE_SECONDS; }

void quitting_line_presented(Quitting &q) {
    if (quitting_line_due(q)) q.line_shown = true;
}

std::string quitting_text(std::size_t chunks) {
    return "Quitting: saving " + std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks") +
           "; press Escape again to quit without them";
}
