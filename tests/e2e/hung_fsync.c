// A stand-in for a disk that hangs, preloaded into the game by the end-to-end tests: every
// fsync made while the file QUON_HANG_FSYNC_WHILE names exists waits until it is removed,
// for good if it never is.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

int fsync(int fd) {
    static int (*real_fsync)(int);
    if (real_fsync == NULL) real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char *flag = getenv("QUON_HANG_FSYNC_WHILE");
    struct stat st;
    while (flag != NULL && flag[0] != '\0' && stat(flag, &st) == 0) {
        struct timespec left = {0, 20 * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    return real_fsync(fd);
}
