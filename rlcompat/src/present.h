// Whether a frame reaches the screen: a frame whose draw stream is the one already shown, with
// nothing having disturbed the window since, is neither drawn nor swapped.
#pragma once

struct GLFWwindow;

struct PresentCounts {
    long presented;  // frames drawn and swapped since the window opened
    long skipped;    // frames left out because the screen already showed them
    long exposures;  // expose or refresh requests from the window system
    bool last_presented;
};

extern PresentCounts g_present;

// Watches the window for what can spoil its picture; the frames after this are shown.
void present_attach(GLFWwindow *window);

// The picture on screen can no longer be trusted (a size change, a texture loaded or deleted,
// whose id a stream may name): the next frame is shown.
void present_invalidate();

// Swapping every frame, also those the screen already shows: for benchmarks only.
void present_set_all(bool on);

// Ends the recorded frame: draws and swaps it, or leaves it out when the window already shows
// it, or when the window is hidden or iconified. True when it was swapped.
bool present_frame();
