// The cover test of the held clear, headless: its verdict against a pixel-by-pixel count of
// the same rule (a pixel centre is covered when it lies inside some quad by the margin), for
// tile fields on and off the pixel grid and for sets that are no grid at all.
#include "cover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// With 16-unit tiles at zoom 1 the window is four tiles wide and two and a half high.
constexpr int W = 64, H = 40;
// A power of two, so the margin is exact in a float and the comparisons at its limit are not
// blurred by rounding.
constexpr float MARGIN = 1.0f / 64.0f;

// Every pixel centre of the window, tested against every quad on its own.
bool every_pixel_covered(const std::vector<QuadRecord> &quads, const float view[6]) {
    // Only scale and translation are read; view[1] and view[2] are ignored, so this count holds
    // for unrotated views alone.
    const float a = view[0], d = view[3], tx = view[4], ty = view[5];
    auto inside = [](int p, float e0, float e1) {
        // A negative zoom or a negative quad width swaps the two edges, so they are put in order
        // first.
        const float lo = std::fmin(e0, e1), hi = std::fmax(e0, e1);
        const float c = static_cast<float>(p);
        // The centre of pixel p is p + 0.5; the half is moved to the edges' side. With tiles
        // meeting at 0.5, pixel 0 needs 0 >= 0.015625 from the right tile and 0 < -0.015625 from
        // the left one, so neither covers it. The lower bound is inclusive and the upper one
        // exclusive.
        return c >= lo + MARGIN - 0.5f && c < hi - MARGIN - 0.5f;
    };
    for (int py = 0; py < H; ++py) {
        for (int px = 0; px < W; ++px) {
            bool covered = false;
            for (const QuadRecord &q : quads) {
                // Both spans must come from the same quad: one that holds the column and another
                // that holds the row do not cover the pixel together.
                if (inside(px, a * q.x + tx, a * (q.x + q.w) + tx) &&
                    inside(py, d * q.y + ty, d * (q.y + q.h) + ty)) {
                    covered = true;
                    break;
                }
            }
            if (!covered) return false;
        }
    }
    return true;
}

// The pixel count reads only x, y, w and h; the remaining values just complete the record.
QuadRecord quad(float x, float y, float w, float h) {
    return QuadRecord{x, y, w, h, 0, 0, w, h, 0xFFFFFFFFu, {}};
}

// Tiles of `size` at (i * size, j * size) for i, j in [lo, hi), row by row or column by column.
std::vector<QuadRecord> field(float size, int lo, int hi, bool columns_first = false) {
    std::vector<QuadRecord> quads;
    for (int u = lo; u < hi; ++u) {
        for (int v = lo; v < hi; ++v) {
            const int i = columns_first ? u : v, j = columns_first ? v : u;
            quads.push_back(quad(i * size, j * size, size, size));
        }
    }
    return quads;
}

// Compares floats exactly, so x and y must be a quad's own corner, such as (32, 16) for tile (2,
// 1). A position that matches nothing returns the set unchanged, and a corner shared by several
// quads removes them all.
std::vector<QuadRecord> without(std::vector<QuadRecord> quads, float x, float y) {
    std::erase_if(quads, [&](const QuadRecord &q) { return q.x == x && q.y == y; });
    return quads;
}

// The position matters to the cases: `first` puts the extra quad ahead of the field, so that the
// set does not open with a field tile.
std::vector<QuadRecord> with(std::vector<QuadRecord> quads, QuadRecord extra, bool first = false) {
    quads.insert(first ? quads.begin() : quads.end(), extra);
    return quads;
}

struct CoverCase {
    std::string name;
    std::vector<QuadRecord> quads;
    float view[6];
    bool covered;
    bool grid;  // judged on the field's own grid, without sorting
};

// The margin cases turn on hundredths of a pixel. An offset of 0.51 puts a tile edge at 16.51,
// only 0.01 from the centre of pixel 16 and inside the 0.015625 margin, so neither neighbour
// covers it. Offsets of 0.48 and 0.52 are 0.02 away, and one neighbour does.
std::vector<CoverCase> cases() {
    // Sixteen tiles each way, from -64 to 192, so at zoom 1 the field reaches well past the window
    // on all sides.
    const std::vector<QuadRecord> tiles = field(16, -4, 12);
    return {
        {"field at zoom 1", tiles, {1, 0, 0, 1, 0, 0}, true, true},
        {"field at zoom 3, off the pixel grid", tiles, {3, 0, 0, 3, -100.3f, -77.7f}, true, true},
        {"tile edges on pixel centres", tiles, {3, 0, 0, 3, 0.5f, 0}, false, true},
        {"tile edges within the margin of pixel centres",
         tiles,
         {1, 0, 0, 1, 0.51f, 0},
         false,
         true},
        {"tile edges just beyond the margin", tiles, {1, 0, 0, 1, 0.48f, 0.52f}, true, true},
        {"one tile missing", without(tiles, 32, 16), {1, 0, 0, 1, 0, 0}, false, true},
        {"one tile missing off screen", without(tiles, 160, 16), {1, 0, 0, 1, 0, 0}, true, true},
        {"field a pixel short of the right edge",
         field(16, 0, 4),
         {1, 0, 0, 1, -1, 0},
         false,
         true},
        {"field just reaching every edge", field(16, 0, 4), {1, 0, 0, 1, 0, -24}, true, true},
        {"column by column, turned round by a negative zoom",
         field(16, -4, 12, true),
         {-2, 0, 0, -2, 40, 30},
         true,
         true},
        {"at zoom 2.5", tiles, {2.5f, 0, 0, 2.5f, -13.1f, -7.3f}, true, true},
        {"zoomed out to 0.5", field(16, 0, 8), {0.5f, 0, 0, 0.5f, 0, 0}, true, true},
        {"a tile drawn twice", with(tiles, quad(16, 16, 16, 16)), {1, 0, 0, 1, 0, 0}, true, true},
        {"far from the world's origin",
         field(16, 4000, 4016),
         {3, 0, 0, 3, -192003.25f, -192010},
         true,
         true},
        {"an off-grid quad first, the field after it",
         with(tiles, quad(3, 5, 16, 16), true),
         {1, 0, 0, 1, 0, 0},
         true,
         true},
        {"a hole filled by a quad of another size",
         with(without(tiles, 16, 16), quad(14, 14, 20, 20)),
         {1, 0, 0, 1, 0, 0},
         true,
         false},
        {"a hole that an off-grid quad only half fills",
         with(without(tiles, 16, 16), quad(16, 16, 16, 8)),
         {1, 0, 0, 1, 0, 0},
         false,
         false},
        {"two large quads",
         {quad(0, 0, 40, 40), quad(40, 0, 24, 40)},
         {1, 0, 0, 1, 0, 0},
         true,
         false},
        {"two large quads a pixel apart",
         {quad(0, 0, 40, 40), quad(41, 0, 24, 40)},
         {1, 0, 0, 1, 0, 0},
         false,
         false},
        {"mirrored tiles", {quad(64, 0, -64, 40)}, {1, 0, 0, 1, 0, 0}, true, false},
    };
}

TEST(Cover, AgreesWithEveryPixelCountedAlone) {
    for (const CoverCase &c : cases()) {
        SCOPED_TRACE(c.name);
        // Checks the table's own expectation before quads_cover is called, so a mistaken case is
        // not blamed on the function. Being an ASSERT, it ends the whole test.
        ASSERT_EQ(every_pixel_covered(c.quads, c.view), c.covered) << "the case is wrong";
        // The counter is global and carries over from earlier calls, so only its change across
        // this one call means anything.
        const int sorted_before = g_cover_sorted_checks;
        EXPECT_EQ(quads_cover(c.quads.data(), static_cast<int>(c.quads.size()), c.view, W, H),
                  c.covered);
        if (c.grid) {
            EXPECT_EQ(g_cover_sorted_checks, sorted_before) << "sorted a tile field";
        }
    }
}

// A field swept through sub-pixel camera offsets at several zooms: wherever the tile edges
// fall, the field's own grid gives the answer the pixel count gives.
TEST(Cover, FieldAtEveryOffsetAgreesWithThePixelCount) {
    const std::vector<QuadRecord> tiles = field(16, -4, 12);
    int covered = 0, open = 0;
    for (float zoom : {1.0f, 2.0f, 3.0f, 2.5f, -3.0f}) {
        for (int step = 0; step < 128; ++step) {
            // Steps of 1/128 are half the margin and exact in a float, so the sweep lands on the
            // margin's limits as well as on either side of them.
            const float offset = step / 128.0f;
            // The vertical offset runs the opposite way, half a pixel apart, so the two axes bring
            // tile edges onto pixel centres at different steps: y at step 0, x at step 64.
            const float view[6] = {zoom, 0, 0, zoom, offset, 0.5f - offset};
            SCOPED_TRACE(std::to_string(zoom) + " at " + std::to_string(offset));
            const bool want = every_pixel_covered(tiles, view);
            const int sorted_before = g_cover_sorted_checks;
            EXPECT_EQ(quads_cover(tiles.data(), static_cast<int>(tiles.size()), view, W, H), want);
            EXPECT_EQ(g_cover_sorted_checks, sorted_before);
            want ? ++covered : ++open;
        }
    }
    // The sweep reaches both answers.
    EXPECT_GT(covered, 100);
    // Gaps are rare, hence the low bound. At zoom 1 only 8 of the 128 steps leave one: 63 to 66
    // through the columns, and 0, 1, 126 and 127 through the rows.
    EXPECT_GT(open, 10);
}

// The quad reaches 1000 units each way and would hide the window even after the quarter turn, yet
// a rotated view must still be answered with false. No quads or a zero width must give false too.
TEST(Cover, RotatedOrEmptyViewsAreNeverJudgedCovered) {
    const std::vector<QuadRecord> big = {quad(-1000, -1000, 2000, 2000)};
    const float rotated[6] = {0, 1, -1, 0, 32, 20}, plain[6] = {1, 0, 0, 1, 0, 0};
    EXPECT_FALSE(quads_cover(big.data(), 1, rotated, W, H));
    EXPECT_FALSE(quads_cover(big.data(), 0, plain, W, H));
    EXPECT_FALSE(quads_cover(big.data(), 1, plain, 0, H));
    // The control: the same quad under the plain view is covered, so the refusals above come from
    // the rotation, the count and the width, not from the quad.
    EXPECT_TRUE(quads_cover(big.data(), 1, plain, W, H));
}

}  // namespace
