/*
 * Maps each file-system call to the fixed lower-case name used in log lines.
 */
#include "fs_call.h"

const char *fs_call_name(FsCall call) {
    switch (call) {
    case FsCall::OPEN: return "open";
    case FsCall::CLOSE: return "close";
    case FsCall::READ: return "read";
    case FsCall::WRITE: return "write";
    case FsCall::FSYNC: return "fsync";
    case FsCall::FSTAT: return "fstat";
    case FsCall::FCHMOD: return "fchmod";
    case FsCall::STAT: return "stat";
    case FsCall::LSTAT: return "lstat";
    case FsCall::MKDIR: return "mkdir";
    case FsCall::RENAME: return "rename";
    case FsCall::UNLINK: return "unlink";
    case FsCall::FLOCK: return "flock";
    case FsCall::LIST_DIR: return "list_dir";
    case FsCall::WATCH: return "watch";
    case FsCall::READ_WATCH: return "read_watch";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // that check switches point out an enumerator added without a name.
    return "?";
}
