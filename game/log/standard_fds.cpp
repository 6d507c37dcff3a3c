#include "log/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void hold_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Read-only, so output to it is lost as it would be to the closed descriptor. open
        // takes the lowest free descriptor, which is `fd`.
        const int held = open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held >= 0 && held != fd) close(held);
    }
}
