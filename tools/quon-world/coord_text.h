// How the tool writes a pair of coordinates in its messages.
#pragma once

#include <cstdint>
#include <string>

// "(x, y)": a tile, a chunk or a local position.
inline std::string coord_text(std::int64_t x, std::int64_t y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}
