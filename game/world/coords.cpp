#include "world/coords.h"

#include <cmath>
#include <limits>

namespace {

std::int64_t float_to_int32(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

std::int64_t floor_to_int64(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
    if (f < -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
    // Truncate, then step down for negative fractions: std::floor is a library call on
    // baseline x86-64, and this runs for every tile lookup.
    const auto t = static_cast<std::int64_t>(f);
    return static_cast<float>(t) > f ? t - 1 : t;
}

std::int64_t local_index(std::int64_t t) {
    // The truncating remainder lies within CHUNK_SIZE of zero, so adding it cannot overflow.
    return (t % CHUNK_SIZE + CHUNK_SIZE) % CHUNK_SIZE;
}

}  // namespace

Vector2 vec2i_to_vec2(std::int64_t x, std::int64_t y) {
    return Vector2{static_cast<float>(x), static_cast<float>(y)};
}

Vec2i vec2_to_vec2i(Vector2 v) { return Vec2i{float_to_int32(v.x), float_to_int32(v.y)}; }

ChunkCoord world_pos_to_chunk_pos(Vector2 tile) {
    const float size = static_cast<float>(CHUNK_SIZE);
    return ChunkCoord{floor_to_int64(tile.x / size), floor_to_int64(tile.y / size)};
}

Vec2i get_local_chunk_pos(std::int64_t x, std::int64_t y) {
    return Vec2i{local_index(x), local_index(y)};
}

TilePlace place_of_tile(std::int64_t x, std::int64_t y) {
    return {world_pos_to_chunk_pos(vec2i_to_vec2(x, y)), get_local_chunk_pos(x, y)};
}
