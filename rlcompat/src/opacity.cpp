// Opacity tables of loaded textures, by texture id.
#include "opacity.h"

#include <unordered_map>

namespace {

// Map nodes do not move on a rehash, so a pointer from opacity_of outlives later registrations,
// but not opacity_forget of its texture.
std::unordered_map<unsigned, Opacity> tables;

}  // namespace

void opacity_register(unsigned texture, const unsigned char *pixels, int width, int height,
                      int channels) {
    if (texture == 0 || width <= 0 || height <= 0) return;
    const bool has_alpha = channels == 2 || channels == 4;
    Opacity o{width, height, std::vector<int>(static_cast<size_t>(width + 1) * (height + 1), 0)};
    const int stride = width + 1;
    for (int y = 0; y < height; ++y) {
        int row = 0;
        for (int x = 0; x < width; ++x) {
            const size_t texel = static_cast<size_t>(y) * width + x;
            row += has_alpha && pixels[texel * channels + channels - 1] != 255;
            // The entry above plus this row's count so far: with 2 above and 1 in the row, 3. Row
            // 0 and column 0 stay zero, so lookups at the texture's edge need no special case.
            o.see_through[(y + 1) * stride + x + 1] = o.see_through[y * stride + x + 1] + row;
        }
    }
    tables[texture] = std::move(o);
}

void opacity_forget(unsigned texture) { tables.erase(texture); }

const Opacity *opacity_of(unsigned texture) {
    auto it = tables.find(texture);
    return it == tables.end() ? nullptr : &it->second;
}
