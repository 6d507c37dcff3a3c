/*
 * Turns chunk bounds into picture sides in pixels and tests those against the limits; the span is
 * capped first so that the later multiplications start from a bounded number.
 */
#include "map_size.h"

#include "world/chunk.h"

namespace {

// Also catches the full 64-bit range, where d + 1 would wrap to 0.
constexpr std::uint64_t SPAN_CAP = 1ull << 32;

}  // namespace

std::uint64_t chunk_span(std::int64_t lo, std::int64_t hi) {
    // Unsigned subtraction is exact here for every lo <= hi.
    const std::uint64_t d = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    return d >= SPAN_CAP ? SPAN_CAP : d + 1;
}

std::uint64_t map_side(std::int64_t lo, std::int64_t hi, int scale) {
    return chunk_span(lo, hi) * CHUNK_SIZE * static_cast<std::uint64_t>(scale);
}

bool map_fits(const ChunkBounds &b, int scale) {
    const std::uint64_t w = map_side(b.min_x, b.max_x, scale);
    const std::uint64_t h = map_side(b.min_y, b.max_y, scale);
    // Both sides are at most 16384 by the time they are multiplied, so w * h cannot wrap.
    return w <= MAX_MAP_SIDE && h <= MAX_MAP_SIDE && w * h <= MAX_MAP_PIXELS;
}

int largest_fitting_scale(const ChunkBounds &b) {
    for (int scale = MAX_SCALE; scale >= 1; --scale)
        if (map_fits(b, scale)) return scale;
    return 0;
}
