// Making writes and namespace changes durable: an fsync of the file, or of the directory
// that holds the names.
#include <fcntl.h>

#include <cerrno>

#include "world/disk/disk_local.h"
#include "world/disk/fs_seam.h"

int sync_fd(int fd) {
    while (fs.fsync(fd) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

int sync_dir(const std::string &dir) {
    const int fd = fs.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int err = sync_fd(fd);
    fs.close(fd);
    return err;
}
