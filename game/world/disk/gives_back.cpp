// Whether loading a chunk again would give an image back, for the ledger: a failed save whose
// image the chunk's file or the generator gives back loses nothing.
#include "world/disk/disk_local.h"
#include "world/paths.h"

bool generated_again(const WorldDisk &disk, ChunkCoord coord, const ChunkBytes &image) {
    ChunkBytes generated;
    encode_chunk(disk.generate(coord.x, coord.y), generated);
    return generated == image;
}

bool disk_gives_back(const WorldDisk &disk, int dir, ChunkCoord coord, const ChunkBytes &image) {
    ChunkBytes on_disk;
    const ChunkFileRead file = read_chunk_file_at(dir, chunk_file_name(coord.x, coord.y), on_disk);
    if (file.state == ChunkFileState::WHOLE) return on_disk == image;
    return file.state == ChunkFileState::MISSING && generated_again(disk, coord, image);
}
