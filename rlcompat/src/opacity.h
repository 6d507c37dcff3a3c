// Where a texture is wholly opaque: quads that sample only there, at full tint alpha, draw the
// same with blending off, which a software rasteriser does for less.
#pragma once

#include <cmath>
#include <vector>

struct Opacity {
    int width, height;
    // Summed-area table, (width + 1) x (height + 1): texels with alpha below 255 above and to
    // the left of each corner.
    std::vector<int> see_through;
};

void opacity_register(unsigned texture, const unsigned char *rgba, int width, int height);
void opacity_forget(unsigned texture);
// Null for a texture that was never registered: treat it as see-through.
const Opacity *opacity_of(unsigned texture);

// True when every texel the source rectangle can sample is opaque. Sampling clamps to the
// texture's edge, so the rectangle is clamped to the texture, keeping at least one texel.
inline bool opacity_rect_opaque(const Opacity &o, float sx, float sy, float sw, float sh) {
    auto span = [](float start, float size, int limit, int &lo, int &hi) {
        float a = size < 0 ? start + size : start, b = size < 0 ? start : start + size;
        float last = static_cast<float>(limit - 1);
        lo = static_cast<int>(std::floor(a < 0 ? 0 : a > last ? last : a));
        float first_end = static_cast<float>(lo + 1), end = static_cast<float>(limit);
        hi = static_cast<int>(std::ceil(b < first_end ? first_end : b > end ? end : b));
    };
    int x0, x1, y0, y1;
    span(sx, sw, o.width, x0, x1);
    span(sy, sh, o.height, y0, y1);
    const int stride = o.width + 1;
    const int *t = o.see_through.data();
    return t[y1 * stride + x1] - t[y0 * stride + x1] - t[y1 * stride + x0] + t[y0 * stride + x0] ==
           0;
}
