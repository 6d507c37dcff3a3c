/*
 * Works out which chunk and file a tile belongs to, and produces or cuts out the bytes of its
 * record. Encoding goes through the game's encoders, while the chunk and offset arithmetic is done
 * here.
 */
#include "chunk_records.h"

#include "world/chunk_file.h"
#include "world/paths.h"

namespace {

// Division in C++ rounds toward zero, so a negative remainder needs one less: tile -1 gives
// quotient 0 and chunk -1.
std::int64_t floor_div(std::int64_t t) {
    const std::int64_t q = t / CHUNK_SIZE;
    return t % CHUNK_SIZE < 0 ? q - 1 : q;
}

}  // namespace

ChunkCoord chunk_of_tile(std::int64_t x, std::int64_t y) { return {floor_div(x), floor_div(y)}; }

std::string chunk_file_of_tile(std::int64_t x, std::int64_t y) {
    const ChunkCoord c = chunk_of_tile(x, y);
    return chunk_file_name(c.x, c.y);
}

Bytes encoded(const Chunk &chunk) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    return Bytes(bytes.begin(), bytes.end());
}

Bytes tile_bytes(const Tile &tile) {
    Bytes out(TILE_RECORD_BYTES);
    encode_tile(tile, out.data());
    return out;
}

std::size_t tile_record_offset(int lx, int ly) {
    return CHUNK_HEADER_BYTES + TILE_RECORD_BYTES * static_cast<std::size_t>(lx * CHUNK_SIZE + ly);
}

Bytes tile_record(const Bytes &file, int lx, int ly) {
    const std::size_t at = tile_record_offset(lx, ly);
    if (file.size() < at + TILE_RECORD_BYTES) return {};
    return Bytes(file.begin() + at, file.begin() + at + TILE_RECORD_BYTES);
}
