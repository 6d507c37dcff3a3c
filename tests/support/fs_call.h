// The calls of the world's file-system seam, as the test doubles of it log them.
#pragma once

#include <cstdint>

enum class FsCall : std::uint8_t {
    OPEN,
    CLOSE,
    READ,
    WRITE,
    FSYNC,
    FSTAT,
    FCHMOD,
    STAT,
    LSTAT,
    MKDIR,
    RENAME,
    UNLINK,
    FLOCK,
    LIST_DIR,
};

// "open", "close", ...: the name of the call as a log line shows it.
const char *fs_call_name(FsCall call);
