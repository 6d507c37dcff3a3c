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

// `pixels` has `channels` bytes a texel, 1 to 4; alpha is the last of 2 or 4, and there is
// none (every texel opaque) with 1 or 3.
void opacity_register(unsigned texture, const unsigned char *pixels, int width, int height,
                      int channels);
void opacity_forget(unsigned texture);
// Null for a texture that was never registered: treat it as see-through.
const Opacity *opacity_of(unsigned texture);

// The texels along one axis that a source span can sample, the texture repeating beyond its
// edge: one range, or two where it wraps round. [lo, hi) each, at least one texel.
struct OpacitySpan {
    int lo[2], hi[2];
    int count;
};

inline OpacitySpan opacity_span(float start, float size, int limit) {
    const float a = size < 0 ? start + size : start, b = size < 0 ? start : start + size;
    // Beyond where float texel positions are whole, and NaN: the whole axis, which can only
    // find less opaque.
    constexpr float REACH = 16777216.0f;
    const OpacitySpan whole = {{0, 0}, {limit, 0}, 1};
    if (!(a > -REACH && b < REACH)) return whole;
    const int first = static_cast<int>(std::floor(a));
    int n = static_cast<int>(std::ceil(b)) - first;
    if (n < 1) n = 1;
    if (n >= limit) return whole;
    const int lo = (first % limit + limit) % limit;
    if (lo + n <= limit) return {{lo, 0}, {lo + n, 0}, 1};
    return {{lo, 0}, {limit, lo + n - limit}, 2};
}

// True when every texel the source rectangle can sample is opaque.
inline bool opacity_rect_opaque(const Opacity &o, float sx, float sy, float sw, float sh) {
    const OpacitySpan xs = opacity_span(sx, sw, o.width), ys = opacity_span(sy, sh, o.height);
    const int stride = o.width + 1;
    const int *t = o.see_through.data();
    int see_through = 0;
    for (int j = 0; j < ys.count; ++j) {
        const int y0 = ys.lo[j] * stride, y1 = ys.hi[j] * stride;
        for (int i = 0; i < xs.count; ++i) {
            const int x0 = xs.lo[i], x1 = xs.hi[i];
            see_through += t[y1 + x1] - t[y0 + x1] - t[y1 + x0] + t[y0 + x0];
        }
    }
    return see_through == 0;
}
