// A test double of the platform calls: scripted input per frame, a settable screen, and a
// record of every call and of what was drawn. Link it in place of the platform layer.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "raylib.h"

namespace fake {

// The input one frame sees. EndDrawing moves on to the next scripted frame.
struct FrameInput {
    std::set<int> down;     // keys held
    std::set<int> pressed;  // keys that went down this frame
    float frame_time = 1.0f / 60.0f;
    bool resized = false;
    bool close = false;  // the close button: WindowShouldClose in this frame
};

struct TextureDraw {
    Texture2D texture;
    Rectangle source;
    Vector2 position;
    Color tint;
};

struct TextDraw {
    std::string text;
    int x;
    int y;
    int size;
    Color color;
};

struct State {
    std::vector<FrameInput> script;  // one entry a frame; past its end, no keys
    std::size_t frame = 0;           // index of the current frame
    bool close_after_script = true;  // WindowShouldClose once the script is used up
    int screen_width = 1280;
    int screen_height = 720;
    Texture2D next_texture = {1, 448, 48, 1, 7};  // what LoadTexture returns
    std::string texture_path;                     // what LoadTexture was last asked for

    std::vector<std::string> calls;  // names of the platform calls, in order
    std::vector<TextureDraw> textures;
    std::vector<TextDraw> texts;
    std::vector<Camera2D> cameras;  // every BeginMode2D
    std::string title;
    unsigned int config_flags = 0;
    int target_fps = 0;
    int exit_key = KEY_ESCAPE;  // as SetExitKey left it
    // Called by EndDrawing with the index of the frame it ended, when set.
    std::function<void(std::size_t)> after_frame;
    // Called by InitWindow, when set: the moment the window opens.
    std::function<void()> on_init_window;
};

extern State state;

// A fresh state: no script, no record.
void reset();

// Sets the input of the current frame (growing the script as needed).
FrameInput &current();

// The calls recorded so far named `name`.
int count_calls(const std::string &name);

}  // namespace fake
