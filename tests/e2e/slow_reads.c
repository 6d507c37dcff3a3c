// A stand-in for a slow disk, preloaded into the game by the end-to-end tests: every open,
// fstat, read and close of a chunk file (a name ending in ".chunk"), and every lstat of one,
// waits QUON_SLOW_READS_MS milliseconds (default 30) before it is made. Saves' temporary files
// are left alone.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define MAX_FDS 65536

static unsigned char chunk_fds[MAX_FDS];  // 1: open on a chunk file

static int is_chunk(const char *path) {
    const size_t n = path != NULL ? strlen(path) : 0;
    return n >= 6 && strcmp(path + n - 6, ".chunk") == 0;
}

static int is_chunk_fd(int fd) {
    return fd >= 0 && fd < MAX_FDS && __atomic_load_n(&chunk_fds[fd], __ATOMIC_RELAXED);
}

static void slow_down(void) {
    const int saved = errno;
    const char *text = getenv("QUON_SLOW_READS_MS");
    const long ms = text != NULL ? atol(text) : 30;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

typedef int (*open_fn)(const char *, int, ...);
typedef ssize_t (*read_fn)(int, void *, size_t);
typedef int (*fstat_fn)(int, struct stat *);
typedef int (*lstat_fn)(const char *, struct stat *);
typedef int (*close_fn)(int);

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

int open(const char *path, int flags, ...) {
    static open_fn real;
    if (real == NULL) real = (open_fn)next("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    if (is_chunk(path)) slow_down();
    const int fd = real(path, flags, mode);
    if (fd >= 0 && fd < MAX_FDS) __atomic_store_n(&chunk_fds[fd], is_chunk(path), __ATOMIC_RELAXED);
    return fd;
}

ssize_t read(int fd, void *buf, size_t count) {
    static read_fn real;
    if (real == NULL) real = (read_fn)next("read");
    if (is_chunk_fd(fd)) slow_down();
    return real(fd, buf, count);
}

int fstat(int fd, struct stat *st) {
    static fstat_fn real;
    if (real == NULL) real = (fstat_fn)next("fstat");
    if (is_chunk_fd(fd)) slow_down();
    return real(fd, st);
}

int lstat(const char *path, struct stat *st) {
    static lstat_fn real;
    if (real == NULL) real = (lstat_fn)next("lstat");
    if (is_chunk(path)) slow_down();
    return real(path, st);
}

int close(int fd) {
    static close_fn real;
    if (real == NULL) real = (close_fn)next("close");
    if (is_chunk_fd(fd)) {
        __atomic_store_n(&chunk_fds[fd], 0, __ATOMIC_RELAXED);
        slow_down();
    }
    return real(fd);
}
