// Writing a map picture as a PNG file.
#pragma once

#include <string>

#include "render.h"

// Returns "" or why the file could not be written.
std::string write_png_file(const std::string &path, const MapImage &image);
