// The one writer of chunk files.
//
// A save writes the whole image to a temporary file of this process in the chunks directory,
// fsyncs it, renames it over the chunk file and fsyncs the directory (or leaves that to the
// end of a batch). When the temporary file cannot get space and a whole old file is there,
// the image goes over the old file in place instead, so a nearly full disk still keeps what
// is planted. Any other failure leaves the old file as it was.
#pragma once

#include <cstdint>
#include <string>

#include "world/chunk_file.h"
#include "world/disk/world_disk.h"

// Returns 0 or the errno value of the failure.
int write_chunk_image(WorldDisk &disk, const std::string &chunks_dir, std::int64_t x,
                      std::int64_t y, const ChunkBytes &bytes);

// Moves whatever is at `path` to the first free set-aside name beside it, never replacing
// anything, and makes the move durable. Returns the new path, or "" with errno set.
std::string move_aside(const std::string &path);
