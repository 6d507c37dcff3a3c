// Scenes shared by the in-process render tests and the screen-capture test.
#pragma once

#include <string>
#include <vector>

#include "raylib.h"

struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // top row first

    Color at(int x, int y) const {
        const unsigned char *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return Color{p[0], p[1], p[2], p[3]};
    }
};

bool write_png(const std::string &path, int width, int height,
               const std::vector<unsigned char> &rgba);
// The same with `channels` bytes a texel: 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA.
bool write_png_channels(const std::string &path, int width, int height, int channels,
                        const std::vector<unsigned char> &pixels);

// A 48x48 picture of 3x3 cells of 16 px: the centre cell is white with a red top-left texel and
// a blue bottom-right texel, every other cell is green, so any bleeding or shift shows.
std::string write_cell_fixture(const std::string &dir);

// The game's view: camera offset (640, 360), target (168, 168), zoom 3, the centre cell at
// world (160, 160). Needs a 1280x720 window; draws inside BeginDrawing/EndDrawing.
void draw_camera_scene(Texture2D cells);

// The game's ground: the fixture's centre cell on every tile of a 96x96 field of 16 px tiles
// around the camera's target, most of it off screen, under the game's zoom 3 and an offset of
// half the window size, which is half a pixel off the grid when a side is odd.
void draw_tile_field(Texture2D cells, int screen_width, int screen_height);

// Pixels of the first width x height that are not the centre cell's (white, red or blue).
int pixels_off_the_cell(const Pixels &screen, int width, int height);

// Problems found in a capture of the camera scene, empty when it is right.
std::vector<std::string> check_camera_scene(const Pixels &screen);
