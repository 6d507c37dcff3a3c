// Where a texture is opaque, headless: the summed-area verdict for a source rectangle against
// every texel that rectangle can sample, one by one, the texture repeating beyond its edges.
#include "opacity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int W = 7, H = 5;

// A 7x5 RGBA picture, opaque but for the texels listed.
std::vector<unsigned char> picture(const std::vector<std::pair<int, int>> &see_through) {
    std::vector<unsigned char> rgba(W * H * 4, 255);
    for (auto [x, y] : see_through) rgba[(y * W + x) * 4 + 3] = 100;
    return rgba;
}

// The texels a span can sample: from the one its start lies in to the one before its end, at
// least one, each taken round the texture.
std::vector<int> texels(float start, float size, int limit) {
    const float a = std::fmin(start, start + size), b = std::fmax(start, start + size);
    const int first = static_cast<int>(std::floor(a));
    const int end = std::max(first + 1, static_cast<int>(std::ceil(b)));
    std::vector<int> out;
    for (int t = first; t < end; ++t) out.push_back(((t % limit) + limit) % limit);
    return out;
}

bool every_texel_opaque(const std::vector<unsigned char> &rgba, float sx, float sy, float sw,
                        float sh) {
    for (int y : texels(sy, sh, H)) {
        for (int x : texels(sx, sw, W)) {
            if (rgba[(y * W + x) * 4 + 3] != 255) return false;
        }
    }
    return true;
}

TEST(Opacity, AgreesWithEveryTexelTheSourceCanSampleTheTextureRepeating) {
    const std::vector<std::vector<std::pair<int, int>>> layouts = {
        {{0, 0}},          // a corner: reached by wrapping from either side
        {{6, 4}},          // the opposite corner
        {{3, 2}},          // the middle
        {{0, 3}, {5, 0}},  // two edges
    };
    unsigned id = 1;
    for (const auto &layout : layouts) {
        const std::vector<unsigned char> rgba = picture(layout);
        opacity_register(id, rgba.data(), W, H, 4);
        const Opacity &o = *opacity_of(id);
        int checked = 0, opaque = 0;
        for (float sx = -9.5f; sx <= 9.5f; sx += 0.5f) {
            for (float sw : {-8.0f, -3.5f, -1.0f, 0.0f, 0.25f, 1.0f, 2.5f, 4.0f, 7.0f}) {
                for (float sy = -6.5f; sy <= 6.5f; sy += 0.5f) {
                    for (float sh : {-6.0f, -2.0f, 0.5f, 1.0f, 3.0f, 5.0f}) {
                        const bool want = every_texel_opaque(rgba, sx, sy, sw, sh);
                        ASSERT_EQ(opacity_rect_opaque(o, sx, sy, sw, sh), want)
                            << "source (" << sx << ", " << sy << ", " << sw << ", " << sh
                            << ") with see-through texel (" << layout[0].first << ", "
                            << layout[0].second << ")";
                        ++checked;
                        opaque += want;
                    }
                }
            }
        }
        // Both verdicts come up often.
        EXPECT_GT(opaque, checked / 10);
        EXPECT_LT(opaque, checked - checked / 10);
        opacity_forget(id++);
    }
}

TEST(Opacity, ReadsAlphaFromTheTexturesOwnChannels) {
    // Two texels a row, the second see-through where there is alpha: gray, gray and alpha,
    // RGB, RGBA.
    const struct {
        int channels;
        std::vector<unsigned char> pixels;
        bool second_opaque;
    } cases[] = {
        {1, {9, 0}, true},
        {2, {9, 255, 9, 254}, false},
        {3, {1, 2, 3, 4, 5, 0}, true},
        {4, {1, 2, 3, 255, 4, 5, 6, 0}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        opacity_register(7, c.pixels.data(), 2, 1, c.channels);
        const Opacity &o = *opacity_of(7);
        EXPECT_TRUE(opacity_rect_opaque(o, 0, 0, 1, 1));
        EXPECT_EQ(opacity_rect_opaque(o, 1, 0, 1, 1), c.second_opaque);
        opacity_forget(7);
    }
}

TEST(Opacity, SourcesBeyondExactTexelPositionsJudgeTheWholeTexture) {
    const std::vector<unsigned char> rgba = picture({{3, 2}});
    opacity_register(1, rgba.data(), W, H, 4);
    const Opacity &o = *opacity_of(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Row 2 and column 3 hold the one see-through texel; the other axis reaches it only whole.
    EXPECT_FALSE(opacity_rect_opaque(o, nan, 2, 1, 1));
    EXPECT_FALSE(opacity_rect_opaque(o, 0, 2, nan, 1));
    EXPECT_FALSE(opacity_rect_opaque(o, 1e30f, 2, 1, 1));
    EXPECT_FALSE(opacity_rect_opaque(o, 3, -1e30f, 1, 1));
    EXPECT_FALSE(opacity_rect_opaque(o, 0, 2, 1e30f, 1));
    EXPECT_FALSE(opacity_rect_opaque(o, 3, 0, 1, -1e30f));
    // Well inside exact positions, a source far from the origin wraps like a near one.
    EXPECT_FALSE(opacity_rect_opaque(o, 3 + 7 * 100000, 2 - 5 * 200000, 1, 1));
    EXPECT_TRUE(opacity_rect_opaque(o, 4 + 7 * 100000, 2 - 5 * 200000, 1, 1));
    opacity_forget(1);
}

}  // namespace
