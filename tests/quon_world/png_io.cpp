/*
 * Writes RGBA pixels to PNG files and decodes PNGs from a path or from memory, with stb compiled
 * into this unit.
 */
#include "png_io.h"

// Static, so these never clash with the tool's own copy linked into the same test binary.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace qw {

bool write_png_rgba(const std::string &path, int width, int height,
                    const std::vector<std::uint8_t> &rgba) {
    // The stride of width * 4 means rows without padding, so rgba must hold width * height * 4
    // bytes: 24 for a 3 x 2 image.
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

DecodedPng read_png_rgb(const std::string &path) {
    DecodedPng png;
    // The final 3 makes stb convert to RGB, while channels still gets the file's own count, such
    // as 4 for RGBA.
    stbi_uc *pixels = stbi_load(path.c_str(), &png.width, &png.height, &png.channels, 3);
    if (pixels == nullptr) return png;
    png.rgb.assign(pixels, pixels + static_cast<std::size_t>(png.width) * png.height * 3);
    stbi_image_free(pixels);
    return png;
}

DecodedPng decode_png_rgb(const std::string &bytes) {
    DecodedPng png;
    stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.data()),
                                            static_cast<int>(bytes.size()), &png.width, &png.height,
                                            &png.channels, 3);
    if (pixels == nullptr) return png;
    // Copies before stb's buffer is freed.
    png.rgb.assign(pixels, pixels + static_cast<std::size_t>(png.width) * png.height * 3);
    stbi_image_free(pixels);
    return png;
}

}  // namespace qw
