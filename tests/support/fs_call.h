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
    WATCH,       // a watch of a directory is set up
    READ_WATCH,  // the watch's queued events are taken: the kernel's queue, not the disk
};

// "open", "close", ...: the name of the call as a log line shows it.
const char *fs_call_name(FsCall call);
