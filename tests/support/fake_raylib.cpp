/*
 * Answers raylib calls from one global state instead of a window. Input queries read the script
 * entry at the current frame index, setters and draw calls store their arguments, and apart from
 * the key queries and DrawTextureRec each call logs its name. EndDrawing is what advances the
 * frame index, so a loop that skips it keeps seeing the same input. State outlives a test unless
 * reset() is called.
 */
#include "fake_raylib.h"

#include <algorithm>

namespace fake {

State state;

void reset() { state = State{}; }

FrameInput &current() {
    // Frames skipped on the way get default input: at frame 2 with an empty script this makes
    // three entries. Growth can move the entries, so don't hold the returned reference across a
    // later call.
    if (state.script.size() <= state.frame) state.script.resize(state.frame + 1);
    return state.script[state.frame];
}

int count_calls(const std::string &name) {
    return static_cast<int>(std::count(state.calls.begin(), state.calls.end(), name));
}

namespace {

const FrameInput *frame_input() {
    // Null once the script is used up, so each caller supplies its own answer for that case.
    return state.frame < state.script.size() ? &state.script[state.frame] : nullptr;
}

void record(const char *name) { state.calls.emplace_back(name); }

}  // namespace

}  // namespace fake

using fake::state;

extern "C" {

void InitWindow(int width, int height, const char *title) {
    fake::record("InitWindow");
    state.screen_width = width;
    state.screen_height = height;
    state.title = title;
    if (state.on_init_window) state.on_init_window();
}

bool WindowShouldClose(void) {
    fake::record("WindowShouldClose");
    // With three scripted frames, frames 0 to 2 run and the check at index 3 closes. An empty
    // script closes at the first check.
    if (state.close_after_script && state.frame >= state.script.size()) return true;
    const fake::FrameInput *in = fake::frame_input();
    // An exit key of KEY_NULL turns closing by key off, as in raylib.
    return in != nullptr &&
           (in->close || (state.exit_key != KEY_NULL && in->pressed.contains(state.exit_key)));
}

bool IsWindowResized(void) {
    fake::record("IsWindowResized");
    const fake::FrameInput *in = fake::frame_input();
    return in != nullptr && in->resized;
}

int GetScreenWidth(void) {
    fake::record("GetScreenWidth");
    return state.screen_width;
}

int GetScreenHeight(void) {
    fake::record("GetScreenHeight");
    return state.screen_height;
}

void SetConfigFlags(unsigned int flags) {
    fake::record("SetConfigFlags");
    state.config_flags |= flags;
}

void SetTargetFPS(int fps) {
    fake::record("SetTargetFPS");
    state.target_fps = fps;
}

float GetFrameTime(void) {
    fake::record("GetFrameTime");
    const fake::FrameInput *in = fake::frame_input();
    return in != nullptr ? in->frame_time : 1.0f / 60.0f;
}

void ClearBackground(Color) { fake::record("ClearBackground"); }
void BeginDrawing(void) { fake::record("BeginDrawing"); }

void EndDrawing(void) {
    fake::record("EndDrawing");
    // The index moves before the hook runs, so a hook that calls current() sets up the next frame,
    // while its argument names the frame just ended.
    ++state.frame;
    if (state.after_frame) state.after_frame(state.frame - 1);
}

void BeginMode2D(Camera2D camera) {
    fake::record("BeginMode2D");
    state.cameras.push_back(camera);
}

void EndMode2D(void) { fake::record("EndMode2D"); }
void DrawFPS(int, int) { fake::record("DrawFPS"); }

void DrawText(const char *text, int x, int y, int size, Color color) {
    fake::record("DrawText");
    state.texts.push_back({text, x, y, size, color});
}

Texture2D LoadTexture(const char *path) {
    fake::record("LoadTexture");
    state.texture_path = path;
    return state.next_texture;
}

void UnloadTexture(Texture2D) { fake::record("UnloadTexture"); }

void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint) {
    // Not in `calls`: a frame draws thousands of these.
    state.textures.push_back({texture, source, position, tint});
}

bool IsKeyDown(int key) {
    const fake::FrameInput *in = fake::frame_input();
    return in != nullptr && in->down.contains(key);
}

bool IsKeyPressed(int key) {
    const fake::FrameInput *in = fake::frame_input();
    return in != nullptr && in->pressed.contains(key);
}

void SetExitKey(int key) {
    fake::record("SetExitKey");
    state.exit_key = key;
}

}  // extern "C"
