// Keyboard input. GLFW events arrive during glfwPollEvents; presses are latched between two
// samples, so a key pressed and released within one frame still counts as pressed once, and
// as held for that frame.
#include "input.h"

#include "raylib.h"
#include "window.h"

namespace {

constexpr int KEY_COUNT = 512;

struct KeyboardState {
    bool held_now[KEY_COUNT];  // follows the events as they arrive
    bool latched[KEY_COUNT];   // went down since the last sample
    bool down[KEY_COUNT];      // held at the last sample, or went down since the one before
    bool pressed[KEY_COUNT];   // went down between the last two samples
};

KeyboardState keyboard;

void on_key(GLFWwindow *, int key, int, int action, int) {
    if (key < 0 || key >= KEY_COUNT) return;
    if (action == GLFW_PRESS) {
        keyboard.held_now[key] = true;
        keyboard.latched[key] = true;
    } else if (action == GLFW_RELEASE) {
        keyboard.held_now[key] = false;
    }
    // GLFW_REPEAT is not a new press.
}

}  // namespace

void input_attach(GLFWwindow *window) { glfwSetKeyCallback(window, on_key); }

void input_sample() {
    glfwPollEvents();
    for (int k = 0; k < KEY_COUNT; ++k) {
        // A tap that went down and up since the last sample is held for this one frame.
        keyboard.down[k] = keyboard.held_now[k] || keyboard.latched[k];
        keyboard.pressed[k] = keyboard.latched[k];
        keyboard.latched[k] = false;
    }
    // As raylib does: a request to close holds for the frame after it and is then cleared, so
    // a program that goes on after one sees the next.
    const int exit_key = g_window.exit_key;
    g_window.close_requested = glfwWindowShouldClose(g_window.handle) ||
                               (exit_key > 0 && exit_key < KEY_COUNT && keyboard.pressed[exit_key]);
    glfwSetWindowShouldClose(g_window.handle, GLFW_FALSE);
    window_sample_size();
}

extern "C" {

bool IsKeyDown(int key) { return key >= 0 && key < KEY_COUNT && keyboard.down[key]; }
bool IsKeyPressed(int key) { return key >= 0 && key < KEY_COUNT && keyboard.pressed[key]; }
void SetExitKey(int key) { g_window.exit_key = key; }

}  // extern "C"
