// The one reader of what lies at a chunk path. It classifies once; the loader and
// `quon-world check` both act on its verdict.
#pragma once

#include <cstddef>
#include <string>

#include "world/chunk_file.h"

enum class ChunkFileState {
    MISSING,     // nothing at the path
    WHOLE,       // at least CHUNK_FILE_BYTES; the first CHUNK_FILE_BYTES are in the image
    DAMAGED,     // short, not a regular file, a dangling link or a link loop
    UNREADABLE,  // open, fstat or read failed for another reason; the file may be sound
};

struct ChunkFileRead {
    ChunkFileState state = ChunkFileState::MISSING;
    std::size_t size = 0;       // bytes read into the image
    std::string why;            // for DAMAGED and UNREADABLE, in the words of the game's messages
    int err = 0;                // for UNREADABLE
    bool through_link = false;  // WHOLE, read through a symbolic link: never written through
};

// Reads at most one image into `bytes`. Never blocks on a FIFO or device, never writes.
ChunkFileRead read_chunk_file(const std::string &path, ChunkBytes &bytes);
