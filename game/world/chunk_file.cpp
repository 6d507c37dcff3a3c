/*
 * Converts chunks and tiles to and from their file bytes. The chunk functions walk the records in
 * file order and leave each one to the tile functions, which pass their 64-bit fields through
 * put_i64 and get_i64. decode_chunk shares its tile loop with decode_whole_tiles, which also takes
 * images cut short.
 */
#include "world/chunk_file.h"

#include <bit>
#include <cstring>

static_assert(sizeof(Color) == 4, "a tint is four bytes r, g, b, a");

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
    // Widened before the shift: a byte would otherwise be promoted to int, too narrow for shifts
    // up to 56.
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return static_cast<std::int64_t>(bits);  // two's complement, well defined since C++20
}

}  // namespace

void encode_tile(const Tile &tile, std::uint8_t *out) {
    put_i64(out, tile.atlas_x);
    put_i64(out + 8, tile.atlas_y);
    std::memcpy(out + 16, &tile.tint, 4);  // four bytes r, g, b, a: no byte order to mind
    out[20] = static_cast<std::uint8_t>(tile.type);
    out[21] = tile.flag_a;
    out[22] = tile.flag_b;
}

Tile decode_tile(const std::uint8_t *in) {
    Tile tile;
    tile.atlas_x = get_i64(in);
    tile.atlas_y = get_i64(in + 8);
    std::memcpy(&tile.tint, in + 16, 4);
    tile.type = static_cast<TileType>(in[20]);
    tile.flag_a = in[21];
    tile.flag_b = in[22];
    return tile;
}

void encode_chunk(const Chunk &chunk, ChunkBytes &out) {
    put_i64(out.data(), chunk.x);
    put_i64(out.data() + 8, chunk.y);
    std::uint8_t *record = out.data() + CHUNK_HEADER_BYTES;
    // The outer index is local x, so local y runs fastest, as the format asks.
    for (const auto &column : chunk.tiles) {
        for (const Tile &tile : column) {
            encode_tile(tile, record);
            record += TILE_RECORD_BYTES;
        }
    }
}

Chunk decode_chunk(const ChunkBytes &in) {
    Chunk chunk;
    chunk.x = get_i64(in.data());
    chunk.y = get_i64(in.data() + 8);
    // A full image fills every tile, so nothing in the uninitialised chunk stays unset.
    decode_whole_tiles(in.data(), in.size(), chunk);
    return chunk;
}

std::size_t decode_whole_tiles(const std::uint8_t *in, std::size_t size, Chunk &chunk) {
    // Bytes beyond a full image are ignored, which keeps k inside the tile array.
    if (size > CHUNK_FILE_BYTES) size = CHUNK_FILE_BYTES;
    // Without this the unsigned subtraction below would wrap to a huge count.
    if (size < CHUNK_HEADER_BYTES) return 0;
    // Rounds down, dropping a partial last record: 100 bytes give 84 / 23 = 3 tiles, and the last
    // 15 bytes go unused.
    const std::size_t whole = (size - CHUNK_HEADER_BYTES) / TILE_RECORD_BYTES;
    const std::uint8_t *record = in + CHUNK_HEADER_BYTES;
    // With 32 tiles to an edge, record 33 lands at tiles[1][1].
    for (std::size_t k = 0; k < whole; ++k, record += TILE_RECORD_BYTES)
        chunk.tiles[k / CHUNK_SIZE][k % CHUNK_SIZE] = decode_tile(record);
    return whole;
}
