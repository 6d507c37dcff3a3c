// PNG files in the tests, through the tests' own private copy of stb.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qw {

// Writes width x height RGBA texels. False on failure.
bool write_png_rgba(const std::string &path, int width, int height,
                    const std::vector<std::uint8_t> &rgba);

struct DecodedPng {
    int width = 0;
    int height = 0;
    int channels = 0;               // as stored in the file
    std::vector<std::uint8_t> rgb;  // empty when the file could not be decoded
};

DecodedPng read_png_rgb(const std::string &path);

// The same from the bytes of a PNG file, as read from a pipe.
DecodedPng decode_png_rgb(const std::string &bytes);

}  // namespace qw
