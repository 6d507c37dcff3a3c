#include "stdout_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/error_text.h"

namespace {

int noted_error = 0;

}  // namespace

void hold_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Read-only: a write to it fails with EBADF, as one to a closed descriptor does.
        // open takes the lowest free descriptor, which is `fd`.
        const int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) close(held);
    }
}

void note_stdout_error(int err) {
    if (noted_error == 0) noted_error = err;
}

int end_stdout(int status) {
    int err = noted_error;
    if (std::fflush(stdout) != 0 && err == 0) err = errno;
    if (std::ferror(stdout) && err == 0) err = EIO;
    if (std::fclose(stdout) != 0 && err == 0) err = errno;
    if (err == 0) return status;
    std::fprintf(stderr, "quon-world: write error: %s\n", error_text(err).c_str());
    return status == 0 ? 1 : status;
}
