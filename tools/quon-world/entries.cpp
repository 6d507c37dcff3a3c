/*
 * Reads a world's chunks directory into sorted entries, each judged twice: by its name and by its
 * file type. list_chunks_dir first has missing_world look for both directories, then fills one
 * entry per listed name, using classify_name and file_kind_of. Failures come back as text, with ""
 * for success. One entry that cannot be examined does not fail the listing; it carries its own
 * error.
 */
#include "entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/error_text.h"
#include "world/disk/disk.h"
#include "world/disk/disk_dirs.h"
#include "world/paths.h"

namespace {

FileKind file_kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::REGULAR;
    if (S_ISDIR(mode)) return FileKind::DIRECTORY;
    if (S_ISLNK(mode)) return FileKind::SYMLINK;
    if (S_ISFIFO(mode)) return FileKind::FIFO;
    if (S_ISSOCK(mode)) return FileKind::SOCKET;
    if (S_ISCHR(mode)) return FileKind::CHAR_DEVICE;
    if (S_ISBLK(mode)) return FileKind::BLOCK_DEVICE;
    return FileKind::UNKNOWN;
}

}  // namespace

// The first parser that accepts the name decides. `coord` has a meaning only when the result is
// CHUNK or DAMAGED.
NameKind classify_name(std::string_view name, ChunkCoord &coord) {
    if (parse_chunk_file_name(name, coord)) return NameKind::CHUNK;
    if (is_temp_file_name(name)) return NameKind::TEMP;
    if (parse_set_aside_name(name, coord)) return NameKind::DAMAGED;
    return NameKind::OTHER;
}

const char *file_kind_text(FileKind kind) {
    switch (kind) {
    case FileKind::REGULAR: return "regular file";
    case FileKind::DIRECTORY: return "directory";
    case FileKind::SYMLINK: return "symbolic link";
    case FileKind::FIFO: return "FIFO";
    case FileKind::SOCKET: return "socket";
    case FileKind::CHAR_DEVICE: return "character device";
    case FileKind::BLOCK_DEVICE: return "block device";
    case FileKind::UNKNOWN: return "unknown file type";
    case FileKind::UNSTATABLE: return "unreadable entry";
    }
    // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
    // when a new kind lacks its text.
    return "unknown file type";
}

// Tests the world before its chunks directory, so the message names the outermost path that is at
// fault.
std::string missing_world(const std::string &world_dir) {
    struct stat st;
    if (const int err = disk_stat(world_dir, st); err != 0)
        return world_dir + ": " + error_text(err);
    if (!S_ISDIR(st.st_mode)) return world_dir + ": not a directory";
    const std::string chunks = chunks_dir(world_dir);
    if (const int err = disk_stat(chunks, st); err != 0)
        return chunks + ": " + error_text(err) + " (not a saved world?)";
    if (!S_ISDIR(st.st_mode)) return chunks + ": not a directory";
    return "";
}

std::string list_chunks_dir(const std::string &world_dir, ChunksDir &out) {
    out.path = chunks_dir(world_dir);
    // Cleared before anything can fail, so an error leaves no entries of an earlier listing.
    out.entries.clear();
    if (std::string missing = missing_world(world_dir); !missing.empty()) return missing;

    std::vector<DiskEntry> listed;
    if (const int err = disk_list(out.path, listed); err != 0)
        return out.path + ": " + error_text(err);
    for (DiskEntry &d : listed) {
        Entry e;
        e.name = std::move(d.name);
        // The name has just been moved out of `d`, so it must be read from `e` from here on.
        e.name_kind = classify_name(e.name, e.coord);
        if (d.err != 0) {
            e.file_kind = FileKind::UNSTATABLE;
            e.error = error_text(d.err);
        } else {
            e.file_kind = file_kind_of(d.st.st_mode);
            e.size = d.st.st_size;
        }
        out.entries.push_back(std::move(e));
    }
    // The order is by characters, not by number: "10_0.chunk" comes before "2_0.chunk".
    std::sort(out.entries.begin(), out.entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return "";
}
