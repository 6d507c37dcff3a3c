// quon-world map: the saved chunks of a world drawn into one PNG picture.
#pragma once

#include <string>

#include "map_size.h"

struct MapOptions {
    std::string world_dir;
    std::string output;  // "-" for stdout
    std::string tiles = "assets/tiles.png";
    int scale = 1;
    bool quiet = false;  // no progress line and no advice
    bool has_region = false;
    ChunkBounds region;  // the chunks to draw when has_region, inclusive
};

// Draws the map and returns the exit status: 0 written, 1 nothing to draw or the picture
// could not be written, 2 a missing world or tileset, or a map too big to draw.
int run_map(const MapOptions &options);
