// Start-up, the frame loop and shutdown.
#pragma once

#include "game/endings.h"
#include "world/places.h"

inline constexpr int SCREEN_WIDTH = 1280;
inline constexpr int SCREEN_HEIGHT = 720;
inline constexpr const char *WINDOW_TITLE = "Quon game";
inline constexpr int TARGET_FPS = 60;

// Directories, window, player, tileset, world, the start-up tree, and a save of the world,
// at the given places (the project root unless told). Ends the process with status 1 when
// the places name nowhere to keep the world or the world's lock cannot be had.
void startup(const Places &places = project_root_places());

// Runs frames until the game has quit: after the first request (Escape, the close button, a
// quit signal: game/endings.h) frames go on without play until the world's saves are
// finished, or until a further request made while the quitting line is shown
// (game/quitting.h). Returns the exit status: 0 when nothing was lost, 1 otherwise.
int game_loop();

// The world's part of the quit path over the global world, for install_endings.
WorldEnding game_world_ending();

// One frame's update and drawing; `quitting_line` draws the line that says the game is
// quitting in place of the disk's line.
void update();
void draw();
void draw_frame(bool quitting_line = false);
