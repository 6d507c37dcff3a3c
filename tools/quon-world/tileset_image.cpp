#include "tileset_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

// The tool does not link the platform layer, which has its own copy.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include "log/error_text.h"

std::string load_tileset_image(const std::string &path, TilesetImage &out) {
    // Regular files only, so a FIFO given as the tileset cannot hang the tool.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return path + ": " + error_text(errno);
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file";

    int w = 0, h = 0, channels = 0;
    stbi_uc *pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (pixels == nullptr) return path + ": not a readable PNG (" + stbi_failure_reason() + ")";
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return "";
}
