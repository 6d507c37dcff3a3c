// The tileset picture as plain RGBA texels, for drawing maps without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TilesetImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // row by row, 4 bytes a texel
};

// Returns "" or why the picture cannot be read.
std::string load_tileset_image(const std::string &path, TilesetImage &out);
