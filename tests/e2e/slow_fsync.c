// A stand-in for a slow disk, preloaded into the game by the end-to-end tests: every fsync
// waits QUON_SLOW_FSYNC_MS milliseconds (default 30) before it is made.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

int fsync(int fd) {
    static int (*real_fsync)(int);
    if (real_fsync == NULL) real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char *text = getenv("QUON_SLOW_FSYNC_MS");
    const long ms = text != NULL ? atol(text) : 30;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return real_fsync(fd);
}
