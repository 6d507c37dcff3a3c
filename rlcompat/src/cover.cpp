// The quads' pixel rectangles are compressed onto the grid of their own edges; the screen is
// covered when every cell of that grid is inside some rectangle. A tile field gives a grid of
// about one cell per tile, so the check costs a few microseconds.
#include "cover.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Far more than the GPU's rounding of a vertex (a fraction of a 1/256 sub-pixel step plus the
// float error of the transform), far less than a pixel.
constexpr float EDGE_MARGIN = 1.0f / 64.0f;
constexpr size_t MAX_EDGES = 512;
constexpr long MAX_MARKS = 1L << 20;

struct PixelRect {
    int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// Pixels whose centres lie inside [lo, hi) by the margin, clamped to [0, size].
void centres_inside(float lo, float hi, int size, int &first, int &end) {
    if (hi < lo) std::swap(lo, hi);
    first = static_cast<int>(std::ceil(lo + EDGE_MARGIN - 0.5f));
    end = static_cast<int>(std::ceil(hi - EDGE_MARGIN - 0.5f));
    first = std::clamp(first, 0, size);
    end = std::clamp(end, 0, size);
}

int index_of(const std::vector<int> &edges, int v) {
    return static_cast<int>(std::lower_bound(edges.begin(), edges.end(), v) - edges.begin());
}

}  // namespace

bool quads_cover(const QuadRecord *quads, int count, const float view[6], int width, int height) {
    if (count <= 0 || width <= 0 || height <= 0 || view[1] != 0.0f || view[2] != 0.0f) {
        return false;
    }
    // Kept between frames: the check runs every frame and should not allocate.
    static std::vector<PixelRect> rects;
    static std::vector<int> xs, ys;
    static std::vector<unsigned char> covered;
    rects.clear();
    xs.assign({0, width});
    ys.assign({0, height});
    const float a = view[0], d = view[3], tx = view[4], ty = view[5];
    for (int i = 0; i < count; ++i) {
        const QuadRecord &q = quads[i];
        PixelRect r;
        // The far edge as the vertex shader forms it: origin plus size, then the view.
        centres_inside(a * q.x + tx, a * (q.x + q.w) + tx, width, r.x0, r.x1);
        centres_inside(d * q.y + ty, d * (q.y + q.h) + ty, height, r.y0, r.y1);
        if (r.x0 >= r.x1 || r.y0 >= r.y1) continue;
        rects.push_back(r);
        xs.push_back(r.x0), xs.push_back(r.x1);
        ys.push_back(r.y0), ys.push_back(r.y1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    if (xs.size() > MAX_EDGES || ys.size() > MAX_EDGES) return false;
    const int columns = static_cast<int>(xs.size()) - 1, rows = static_cast<int>(ys.size()) - 1;
    covered.assign(static_cast<size_t>(columns) * rows, 0);
    long marks = 0;
    for (const PixelRect &r : rects) {
        const int c0 = index_of(xs, r.x0), c1 = index_of(xs, r.x1);
        const int r0 = index_of(ys, r.y0), r1 = index_of(ys, r.y1);
        marks += static_cast<long>(c1 - c0) * (r1 - r0);
        if (marks > MAX_MARKS) return false;
        for (int row = r0; row < r1; ++row) {
            std::fill_n(covered.begin() + static_cast<long>(row) * columns + c0, c1 - c0, 1);
        }
    }
    return std::all_of(covered.begin(), covered.end(), [](unsigned char c) { return c != 0; });
}
