// A stand-in for a slow, failing or hung disk, preloaded into the game by the end-to-end tests
// (LD_PRELOAD). Chosen calls on chosen files wait, or fail, or both, or hang; each such call
// can be logged, and control files switch the faults on and off while the game runs.
//
//   QUON_FAULT_CALLS     the calls: a comma list of open (open, openat), read, write, fstat,
//                        close, stat (stat, lstat, fstatat, statx: what glibc 2.33 and later
//                        export, fstatat being the one the disk layer calls), fsync (fsync,
//                        fdatasync); default fsync
//   QUON_FAULT_FILES     the files: chunk (a name with ".chunk" in it: chunk files, their
//                        temporary and set-aside names), dir (directories), all; a comma
//                        list; default all. With all, read and write reach the X connection
//                        and the GL driver too.
//   QUON_FAULT_NAMES     a comma list of file names (the path's last part, "2_0.chunk"): of
//                        the files QUON_FAULT_FILES chooses, only those so named; unset, any
//   QUON_FAULT_DELAY_MS  each call waits this long first; default 0
//   QUON_FAULT_ERRNO     then fails with this error instead of being made: EIO, ENOSPC,
//                        EDQUOT, EROFS, EINTR, or a number; default none (the call is made)
//   QUON_FAULT_WHILE     a path: the delay and the error apply only while it exists; unset,
//                        always
//   QUON_FAULT_TIMES     the delay and the error apply to this many calls, the later ones
//                        pass (an EINTR that comes once, say); default every call
//   QUON_FAULT_HANG_WHILE  a path: a chosen call on a chosen file made while it exists waits
//                        until it is removed (for good if it never is), then goes on to the
//                        delay and the error as above; not counted by QUON_FAULT_TIMES
//   QUON_FAULT_LOG       a path: every chosen call on a chosen file, faulted or not, appends
//                        "CALL PATH OUTCOME" (OUTCOME: ok, slow, or the errno's name) as it
//                        starts; a call that hangs appends "CALL PATH hang" first, as it
//                        starts to wait. CALL is the word of QUON_FAULT_CALLS (open, stat),
//                        or fdatasync. PATH is where an open file is at that moment, and for
//                        a call by path the path as given, put after the directory it is
//                        relative to (the working directory, or an openat's or fstatat's
//                        directory descriptor)
//   QUON_FAULT_FRAME_MS  every glfwPollEvents (once a frame, where the game samples the
//                        keys) waits this long first: slow frames, and keys pressed during the
//                        wait are seen by the frame that follows; default 0
//
// Unset, it slows nothing: QUON_FAULT_DELAY_MS=30 alone makes every fsync 30 ms slower. Only
// the program's own calls are seen, not those glibc makes inside fopen or opendir, nor stats
// through the __xstat family that programs built against glibc before 2.33 call.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum {
    CALL_OPEN = 1,
    CALL_READ = 2,
    CALL_WRITE = 4,
    CALL_FSTAT = 8,
    CALL_FSYNC = 16,
    CALL_CLOSE = 32,
    CALL_STAT = 64
};
enum { FILES_CHUNK = 1, FILES_DIR = 2, FILES_ALL = 4 };

static struct {
    int calls;
    int files;
    long delay_ms;
    int err;
    long frame_ms;
    int limited;  // QUON_FAULT_TIMES given
    long times;   // faults left, when limited
    const char *while_path;
    const char *hang_path;
    const char *log_path;
    const char *names;
    int (*open)(const char *, int, ...);
    int (*openat)(int, const char *, int, ...);
    ssize_t (*read)(int, void *, size_t);
    ssize_t (*write)(int, const void *, size_t);
    int (*fstat)(int, struct stat *);
    int (*close)(int);
    int (*stat)(const char *, struct stat *);
    int (*lstat)(const char *, struct stat *);
    int (*fstatat)(int, const char *, struct stat *, int);
    int (*statx)(int, const char *, int, unsigned int, struct statx *);
    int (*fsync)(int);
    int (*fdatasync)(int);
} cfg;

static pthread_once_t once = PTHREAD_ONCE_INIT;

static int has_word(const char *list, const char *word) {
    const size_t n = strlen(word);
    for (const char *p = list; (p = strstr(p, word)) != NULL; p += n)
        if ((p == list || p[-1] == ',') && (p[n] == '\0' || p[n] == ',')) return 1;
    return 0;
}

static int errno_named(const char *text) {
    static const struct {
        const char *name;
        int value;
    } names[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
                 {"EROFS", EROFS}, {"EINTR", EINTR},   {"EACCES", EACCES},
                 {"EFBIG", EFBIG}, {"EPERM", EPERM},   {"EMFILE", EMFILE}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(text, names[i].name) == 0) return names[i].value;
    return atoi(text);
}

static const char *errno_name(int err) {
    switch (err) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EDQUOT: return "EDQUOT";
    case EROFS: return "EROFS";
    case EINTR: return "EINTR";
    case EACCES: return "EACCES";
    case EFBIG: return "EFBIG";
    case EPERM: return "EPERM";
    case EMFILE: return "EMFILE";
    default: return "error";
    }
}

static void *next(const char *name) { return dlsym(RTLD_NEXT, name); }

static const char *nonempty_env(const char *name) {
    const char *text = getenv(name);
    return text != NULL && *text != '\0' ? text : NULL;
}

static void load(void) {
    cfg.open = (int (*)(const char *, int, ...))next("open");
    cfg.openat = (int (*)(int, const char *, int, ...))next("openat");
    cfg.read = (ssize_t(*)(int, void *, size_t))next("read");
    cfg.write = (ssize_t(*)(int, const void *, size_t))next("write");
    cfg.fstat = (int (*)(int, struct stat *))next("fstat");
    cfg.close = (int (*)(int))next("close");
    cfg.stat = (int (*)(const char *, struct stat *))next("stat");
    cfg.lstat = (int (*)(const char *, struct stat *))next("lstat");
    cfg.fstatat = (int (*)(int, const char *, struct stat *, int))next("fstatat");
    cfg.statx = (int (*)(int, const char *, int, unsigned int, struct statx *))next("statx");
    cfg.fsync = (int (*)(int))next("fsync");
    cfg.fdatasync = (int (*)(int))next("fdatasync");

    const char *calls = getenv("QUON_FAULT_CALLS");
    if (calls == NULL) calls = "fsync";
    static const struct {
        const char *word;
        int call;
    } words[] = {{"open", CALL_OPEN},   {"read", CALL_READ},   {"write", CALL_WRITE},
                 {"fstat", CALL_FSTAT}, {"close", CALL_CLOSE}, {"stat", CALL_STAT},
                 {"fsync", CALL_FSYNC}};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        if (has_word(calls, words[i].word)) cfg.calls |= words[i].call;
    const char *files = getenv("QUON_FAULT_FILES");
    if (files == NULL) files = "all";
    cfg.files = (has_word(files, "chunk") ? FILES_CHUNK : 0) |
                (has_word(files, "dir") ? FILES_DIR : 0) | (has_word(files, "all") ? FILES_ALL : 0);
    const char *text = getenv("QUON_FAULT_DELAY_MS");
    cfg.delay_ms = text != NULL ? atol(text) : 0;
    text = nonempty_env("QUON_FAULT_ERRNO");
    cfg.err = text != NULL ? errno_named(text) : 0;
    text = getenv("QUON_FAULT_FRAME_MS");
    cfg.frame_ms = text != NULL ? atol(text) : 0;
    text = nonempty_env("QUON_FAULT_TIMES");
    cfg.limited = text != NULL;
    cfg.times = cfg.limited ? atol(text) : 0;
    cfg.while_path = getenv("QUON_FAULT_WHILE");
    cfg.hang_path = nonempty_env("QUON_FAULT_HANG_WHILE");
    cfg.log_path = getenv("QUON_FAULT_LOG");
    cfg.names = nonempty_env("QUON_FAULT_NAMES");
}

static void setup(void) { pthread_once(&once, load); }

static void wait_ms(long ms) {
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

static const char *base_name(const char *path) {
    const char *base = strrchr(path, '/');
    return base != NULL ? base + 1 : path;
}

static int chosen_name(const char *path) { return strstr(base_name(path), ".chunk") != NULL; }

// Whether the file is one of QUON_FAULT_FILES: open as `fd`, or else `path` relative to
// `dirfd` (`path` as far as it is known when open, may be empty).
static int chosen_file(int dirfd, const char *path, int fd) {
    if (cfg.names != NULL && (*base_name(path) == '\0' || !has_word(cfg.names, base_name(path))))
        return 0;
    if (cfg.files & FILES_ALL) return 1;
    if ((cfg.files & FILES_CHUNK) && chosen_name(path)) return 1;
    if (cfg.files & FILES_DIR) {
        struct stat st;
        if (fd >= 0 ? cfg.fstat(fd, &st) == 0 : cfg.fstatat(dirfd, path, &st, 0) == 0)
            if (S_ISDIR(st.st_mode)) return 1;
    }
    return 0;
}

static void fd_path(int fd, char *out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

static void log_call(const char *call, const char *path, const char *outcome) {
    if (cfg.log_path == NULL) return;
    char line[PATH_MAX + 64];
    const int n = snprintf(line, sizeof line, "%s %s %s\n", call, path, outcome);
    const int fd = cfg.open(cfg.log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0) cfg.write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    cfg.close(fd);
}

// The fault for one call that was chosen: hangs while QUON_FAULT_HANG_WHILE exists, waits,
// then returns the errno to fail with, or 0 for making the call. Leaves errno as it found it.
static int fault(const char *call, const char *path) {
    const int saved = errno;
    if (cfg.hang_path != NULL && access(cfg.hang_path, F_OK) == 0) {
        log_call(call, path, "hang");
        while (access(cfg.hang_path, F_OK) == 0) wait_ms(20);
    }
    int on = cfg.while_path == NULL || access(cfg.while_path, F_OK) == 0;
    if (on && cfg.limited) on = __atomic_fetch_sub(&cfg.times, 1, __ATOMIC_RELAXED) > 0;
    const int err = on ? cfg.err : 0;
    log_call(call, path, err != 0 ? errno_name(err) : on && cfg.delay_ms > 0 ? "slow" : "ok");
    if (on && cfg.delay_ms > 0) wait_ms(cfg.delay_ms);
    errno = saved;
    return err;
}

// The fault for a call on an open file descriptor, if the call and the file are chosen.
static int fd_fault(int call, const char *name, int fd) {
    setup();
    if (!(cfg.calls & call)) return 0;
    const int saved = errno;
    char path[PATH_MAX];
    fd_path(fd, path, sizeof path);
    const int chosen = chosen_file(AT_FDCWD, path, fd);
    errno = saved;
    return chosen ? fault(name, path) : 0;
}

// The same for a call by path, relative to `dirfd` (AT_FDCWD: the working directory).
static int path_fault(int call, const char *name, int dirfd, const char *path) {
    setup();
    if (!(cfg.calls & call) || path == NULL) return 0;
    const int saved = errno;
    const int chosen = chosen_file(dirfd, path, -1);
    char where[PATH_MAX] = "";
    if (path[0] != '/' && dirfd == AT_FDCWD && getcwd(where, sizeof where) == NULL) where[0] = '\0';
    if (path[0] != '/' && dirfd != AT_FDCWD) fd_path(dirfd, where, sizeof where);
    const size_t n = strlen(where);
    snprintf(where + n, sizeof where - n, "%s%s", n > 0 ? "/" : "", path);
    errno = saved;
    return chosen ? fault(name, where) : 0;
}

// Fails the call with `err` when it is not 0.
#define FAIL_WITH(err)              \
    do {                            \
        const int fail_err = (err); \
        if (fail_err != 0) {        \
            errno = fail_err;       \
            return -1;              \
        }                           \
    } while (0)

static mode_t mode_arg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    FAIL_WITH(path_fault(CALL_OPEN, "open", AT_FDCWD, path));
    return cfg.open(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return open(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    FAIL_WITH(path_fault(CALL_OPEN, "open", dirfd, path));
    return cfg.openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return openat(dirfd, path, flags, mode);
}

ssize_t read(int fd, void *buf, size_t count) {
    FAIL_WITH(fd_fault(CALL_READ, "read", fd));
    return cfg.read(fd, buf, count);
}

ssize_t write(int fd, const void *buf, size_t count) {
    FAIL_WITH(fd_fault(CALL_WRITE, "write", fd));
    return cfg.write(fd, buf, count);
}

int fstat(int fd, struct stat *st) {
    FAIL_WITH(fd_fault(CALL_FSTAT, "fstat", fd));
    return cfg.fstat(fd, st);
}

int fstat64(int fd, struct stat64 *st) { return fstat(fd, (struct stat *)st); }

int close(int fd) {
    FAIL_WITH(fd_fault(CALL_CLOSE, "close", fd));
    return cfg.close(fd);
}

// The stat family by path; with AT_EMPTY_PATH and "", a call on the descriptor itself.
static int stat_fault(int dirfd, const char *path, int flags) {
    if ((flags & AT_EMPTY_PATH) && path != NULL && path[0] == '\0')
        return fd_fault(CALL_STAT, "stat", dirfd);
    return path_fault(CALL_STAT, "stat", dirfd, path);
}

int stat(const char *path, struct stat *st) {
    FAIL_WITH(stat_fault(AT_FDCWD, path, 0));
    return cfg.stat(path, st);
}

int stat64(const char *path, struct stat64 *st) { return stat(path, (struct stat *)st); }

int lstat(const char *path, struct stat *st) {
    FAIL_WITH(stat_fault(AT_FDCWD, path, 0));
    return cfg.lstat(path, st);
}

int lstat64(const char *path, struct stat64 *st) { return lstat(path, (struct stat *)st); }

int fstatat(int dirfd, const char *path, struct stat *st, int flags) {
    FAIL_WITH(stat_fault(dirfd, path, flags));
    return cfg.fstatat(dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) {
    return fstatat(dirfd, path, (struct stat *)st, flags);
}

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *stx) {
    FAIL_WITH(stat_fault(dirfd, path, flags));
    return cfg.statx(dirfd, path, flags, mask, stx);
}

int fsync(int fd) {
    FAIL_WITH(fd_fault(CALL_FSYNC, "fsync", fd));
    return cfg.fsync(fd);
}

int fdatasync(int fd) {
    FAIL_WITH(fd_fault(CALL_FSYNC, "fdatasync", fd));
    return cfg.fdatasync(fd);
}

void glfwPollEvents(void) {
    static void (*real_poll)(void);
    setup();
    if (real_poll == NULL) real_poll = (void (*)(void))dlsym(RTLD_NEXT, "glfwPollEvents");
    if (cfg.frame_ms > 0) wait_ms(cfg.frame_ms);
    if (real_poll != NULL) real_poll();
}
