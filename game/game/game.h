// Start-up, the frame loop and shutdown.
#pragma once

#include "world/places.h"

inline constexpr int SCREEN_WIDTH = 1280;
inline constexpr int SCREEN_HEIGHT = 720;
inline constexpr const char *WINDOW_TITLE = "Quon game";
inline constexpr int TARGET_FPS = 60;

// Directories, window, player, tileset, world, the start-up tree, and a save of the world,
// at the given places (the project root unless told). Ends the process with status 1 when
// the places name nowhere to keep the world or the world's lock cannot be had.
void startup(const Places &places = project_root_places());

// Runs frames until the window is asked to close or a quit signal comes (game/endings.h).
void game_loop();

// One frame's update and drawing.
void update();
void draw();
void draw_frame();
