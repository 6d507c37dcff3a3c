// quon-world map: every saved chunk of a world drawn into one PNG picture.
#pragma once

#include <string>

struct MapOptions {
    std::string world_dir;
    std::string output;
    std::string tiles = "assets/tiles.png";
    int scale = 1;
    bool quiet = false;  // no progress line
};

// Draws the map and returns the exit status: 0 written, 1 nothing to draw or the picture
// could not be written, 2 a missing world or tileset, or a map too big to draw.
int run_map(const MapOptions &options);
