// Two ways to the same answer. A tile field, quads of one size on whole steps of that size, is
// judged on its own grid: each quad marks its cell, each grid column and row has one range of
// pixel centres, and nothing is sorted, so a frame like the last costs no more than one pass.
// Any other set has its pixel rectangles compressed onto the grid of their own edges (sorted);
// the screen is covered when every cell of that grid is inside some rectangle.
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

enum class Verdict { covered, open, unknown };

// Grid steps a quad may be from the first one; a field of tiles is a few hundred across.
constexpr int GRID_REACH = 1 << 15;

// Step k of a grid line from origin by size, as a quad's own coordinate must read to be on it.
float grid_line(float origin, float size, int k) { return origin + static_cast<float>(k) * size; }

// The step of v on the grid, or false when v is not exactly on a line of it.
bool grid_step(float v, float origin, float size, int &k) {
    const float steps = (v - origin) / size;
    if (!(std::fabs(steps) < static_cast<float>(GRID_REACH))) return false;
    k = static_cast<int>(std::lround(steps));
    return grid_line(origin, size, k) == v;
}

// Pixel-centre ranges of grid lines lo .. hi of one axis under screen = scale * v + shift, in
// order along the screen. Open when they leave a pixel of [0, size) uncovered, unknown when two
// overlap (float rounding of a grid far from its origin); `lines` gets the indices (minus lo)
// of the lines with a non-empty range, in no particular order.
Verdict grid_axis(float origin, float step, int lo, int hi, float scale, float shift, int size,
                  std::vector<int> &lines) {
    lines.clear();
    int reach = 0;
    const int n = hi - lo + 1;
    for (int m = 0; m < n; ++m) {
        // Along the screen: a negative scale turns the grid round.
        const int k = scale > 0.0f ? lo + m : hi - m;
        const float v = grid_line(origin, step, k);
        int first, end;
        centres_inside(scale * v + shift, scale * (v + step) + shift, size, first, end);
        if (first >= end) continue;
        if (first < reach) return Verdict::unknown;
        if (first > reach) return Verdict::open;
        reach = end;
        lines.push_back(k - lo);
    }
    return reach == size ? Verdict::covered : Verdict::open;
}

// The grid of the middle quad (a sprite drawn before or after a field is not there): its
// size, steps of it from its corner. Quads off that grid are left out, which can only leave
// less covered: a verdict of covered stands, one of open is then unknown.
Verdict grid_cover(const QuadRecord *quads, int count, float a, float d, float tx, float ty,
                   int width, int height) {
    static std::vector<int> cells, columns, rows;
    static std::vector<unsigned char> marked;
    const QuadRecord &middle = quads[count / 2];
    const float w = middle.w, h = middle.h, ox = middle.x, oy = middle.y;
    if (!(w > 0.0f && h > 0.0f && a != 0.0f && d != 0.0f)) return Verdict::unknown;
    cells.clear();
    int min_i = 0, max_i = 0, min_j = 0, max_j = 0, off_grid = 0;
    for (int n = 0; n < count; ++n) {
        const QuadRecord &q = quads[n];
        int i, j;
        if (q.w != w || q.h != h || !grid_step(q.x, ox, w, i) || !grid_step(q.y, oy, h, j)) {
            ++off_grid;
            continue;
        }
        min_i = std::min(min_i, i), max_i = std::max(max_i, i);
        min_j = std::min(min_j, j), max_j = std::max(max_j, j);
        cells.push_back(i), cells.push_back(j);
    }
    const long span_i = max_i - min_i + 1L, span_j = max_j - min_j + 1L;
    if (span_i * span_j > MAX_MARKS) return Verdict::unknown;
    Verdict x = grid_axis(ox, w, min_i, max_i, a, tx, width, columns);
    Verdict y = grid_axis(oy, h, min_j, max_j, d, ty, height, rows);
    if (x == Verdict::unknown || y == Verdict::unknown) return Verdict::unknown;
    const Verdict open = off_grid > 0 ? Verdict::unknown : Verdict::open;
    if (x == Verdict::open || y == Verdict::open) return open;
    marked.assign(static_cast<size_t>(span_i * span_j), 0);
    for (size_t c = 0; c < cells.size(); c += 2) {
        marked[static_cast<size_t>((cells[c + 1] - min_j) * span_i + (cells[c] - min_i))] = 1;
    }
    // Every cell with pixels on screen is a quad's: the cells' ranges do not overlap, so no
    // other quad lights a missing one's pixels.
    for (int row : rows) {
        for (int column : columns) {
            if (!marked[static_cast<size_t>(row * span_i + column)]) return open;
        }
    }
    return Verdict::covered;
}

}  // namespace

int g_cover_sorted_checks;

bool quads_cover(const QuadRecord *quads, int count, const float view[6], int width, int height) {
    if (count <= 0 || width <= 0 || height <= 0 || view[1] != 0.0f || view[2] != 0.0f) {
        return false;
    }
    const Verdict grid =
        grid_cover(quads, count, view[0], view[3], view[4], view[5], width, height);
    if (grid != Verdict::unknown) return grid == Verdict::covered;
    ++g_cover_sorted_checks;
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
