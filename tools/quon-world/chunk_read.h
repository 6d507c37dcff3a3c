// Reading one chunk file whole, read-only: the entry is examined with lstat before it is
// opened, so links, FIFOs and devices are never opened, and nothing is ever written.
#pragma once

#include <cstdint>
#include <string>

#include "world/chunk_file.h"

enum class ReadOutcome {
    OK,           // exactly CHUNK_FILE_BYTES, all in `bytes`
    WRONG_SIZE,   // see ChunkRead::size
    NOT_REGULAR,  // not a regular file when it was about to be opened
    FAILED,       // see ChunkRead::error
};

struct ChunkRead {
    ReadOutcome outcome = ReadOutcome::FAILED;
    std::int64_t size = 0;
    std::string error;
};

ChunkRead read_chunk_bytes(const std::string &path, ChunkBytes &bytes);
