#include "world/chunk_file.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// On a little-endian host the bytes are already in file order: one 8-byte copy, not eight
// shifted byte stores, which made a chunk's encode and decode cost tens of microseconds.
constexpr bool HOST_IS_FILE_ORDER = std::endian::native == std::endian::little;

void put_i64(std::uint8_t *out, std::int64_t value) {
    if constexpr (HOST_IS_FILE_ORDER) {
        std::memcpy(out, &value, sizeof value);
        return;
    }
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int64_t get_i64(const std::uint8_t *in) {
    if constexpr (HOST_IS_FILE_ORDER) {
        std::int64_t value;
        std::memcpy(&value, in, sizeof value);
        return value;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return static_cast<std::int64_t>(bits);  // two's complement, well defined since C++20
}

std::uint8_t *tile_record(std::uint8_t *image, std::size_t k) {
    return image + CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * k;
}

}  // namespace

void encode_tile(const Tile &tile, std::uint8_t *out) {
    put_i64(out, tile.atlas_x);
    put_i64(out + 8, tile.atlas_y);
    out[16] = tile.tint.r;
    out[17] = tile.tint.g;
    out[18] = tile.tint.b;
    out[19] = tile.tint.a;
    out[20] = static_cast<std::uint8_t>(tile.type);
    out[21] = tile.flag_a;
    out[22] = tile.flag_b;
}

Tile decode_tile(const std::uint8_t *in) {
    Tile tile;
    tile.atlas_x = get_i64(in);
    tile.atlas_y = get_i64(in + 8);
    tile.tint = Color{in[16], in[17], in[18], in[19]};
    tile.type = static_cast<TileType>(in[20]);
    tile.flag_a = in[21];
    tile.flag_b = in[22];
    return tile;
}

// The packed record already lies in memory as the file does, so on a little-endian host a
// whole chunk moves in one copy.
static_assert(offsetof(Chunk, tiles) == CHUNK_HEADER_BYTES && sizeof(Tile) == TILE_RECORD_BYTES);
static_assert(offsetof(Tile, atlas_y) == 8 && offsetof(Tile, tint) == 16 &&
              offsetof(Tile, type) == 20 && offsetof(Tile, flag_a) == 21 &&
              offsetof(Tile, flag_b) == 22);

void encode_chunk(const Chunk &chunk, ChunkBytes &out) {
    if constexpr (HOST_IS_FILE_ORDER) {
        std::memcpy(out.data(), &chunk, sizeof chunk);
        return;
    }
    put_i64(out.data(), chunk.x);
    put_i64(out.data() + 8, chunk.y);
    for (std::size_t k = 0; k < CHUNK_SIZE * CHUNK_SIZE; ++k)
        encode_tile(chunk.tiles[k / CHUNK_SIZE][k % CHUNK_SIZE], tile_record(out.data(), k));
}

Chunk decode_chunk(const ChunkBytes &in) {
    Chunk chunk;
    if constexpr (HOST_IS_FILE_ORDER) {
        std::memcpy(&chunk, in.data(), sizeof chunk);
        return chunk;
    }
    chunk.x = get_i64(in.data());
    chunk.y = get_i64(in.data() + 8);
    decode_whole_tiles(in.data(), in.size(), chunk);
    return chunk;
}

std::size_t decode_whole_tiles(const std::uint8_t *in, std::size_t size, Chunk &chunk) {
    if (size > CHUNK_FILE_BYTES) size = CHUNK_FILE_BYTES;
    if (size < CHUNK_HEADER_BYTES) return 0;
    const std::size_t whole = (size - CHUNK_HEADER_BYTES) / TILE_RECORD_BYTES;
    for (std::size_t k = 0; k < whole; ++k)
        chunk.tiles[k / CHUNK_SIZE][k % CHUNK_SIZE] =
            decode_tile(in + CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * k);
    return whole;
}
