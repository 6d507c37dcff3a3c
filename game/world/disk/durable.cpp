#include "world/disk/durable.h"

#include <fcntl.h>

#include <cerrno>

#include "world/disk/fs_seam.h"

std::string parent_dir(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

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
