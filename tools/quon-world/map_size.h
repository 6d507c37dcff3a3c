// How big a map would be, and the limits past which it is refused rather than drawn.
#pragma once

#include <cstdint>

// 64 Mpx is 192 MB of RGB before compression; a side is kept within what viewers open.
constexpr std::uint64_t MAX_MAP_SIDE = 16384;
constexpr std::uint64_t MAX_MAP_PIXELS = 64ull << 20;
constexpr int MAX_SCALE = 512;

// The saved chunks' extent, inclusive.
struct ChunkBounds {
    std::int64_t min_x = 0;
    std::int64_t min_y = 0;
    std::int64_t max_x = 0;
    std::int64_t max_y = 0;

    bool operator==(const ChunkBounds &) const = default;
};

// Chunks from lo to hi inclusive, saturating far above anything that could be drawn, so
// bounds across the whole 64-bit range cannot overflow.
std::uint64_t chunk_span(std::int64_t lo, std::int64_t hi);

// Map pixels along one axis at a scale, saturating likewise.
std::uint64_t map_side(std::int64_t lo, std::int64_t hi, int scale);

bool map_fits(const ChunkBounds &b, int scale);

// The largest scale up to MAX_SCALE at which the map fits, or 0 when none does.
int largest_fitting_scale(const ChunkBounds &b);
