#include "map_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "log/error_text.h"

namespace {

// The temporary file's name for the signal handlers: a fixed buffer, since they may only
// call async-signal-safe functions.
char pending_temp[PATH_MAX + 64] = "";

void remove_pending_and_die(int sig) {
    if (pending_temp[0] != '\0') unlink(pending_temp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void watch_signals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        // A signal the caller already ignores stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa = {};
        sa.sa_handler = remove_pending_and_die;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

// Signals wait while the name changes, so a handler never sees half of it.
struct SignalsHeld {
    sigset_t old;
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
};

void set_pending(const std::string &temp) {
    const SignalsHeld held;
    std::snprintf(pending_temp, sizeof pending_temp, "%s", temp.c_str());
}

// Makes the temporary file and records its name with no signal in between.
int make_temp(std::string &temp) {
    const SignalsHeld held;
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) std::snprintf(pending_temp, sizeof pending_temp, "%s", temp.c_str());
    return fd;
}

std::string dir_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failure(const std::string &path, int err) { return path + ": " + error_text(err); }

mode_t creation_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::FILE *buffered(int fd) {
    std::FILE *f = fdopen(fd, "wb");
    if (f != nullptr) std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    return f;
}

}  // namespace

std::string open_map_output(const std::string &path, MapOutput &out) {
    out = MapOutput{};
    out.path = path;
    if (path == "-") {
        if (isatty(STDOUT_FILENO))
            return "refusing to write a PNG picture to a terminal; redirect stdout or give -o FILE";
        out.to_stdout = true;
        out.file = stdout;
        return "";
    }

    out.target = path;
    char resolved[PATH_MAX];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The link stays; the file it points to is replaced.
        if (realpath(path.c_str(), resolved) != nullptr) out.target = resolved;
    }
    if (stat(out.target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return failure(path, EISDIR);
        if (!S_ISREG(st.st_mode)) {
            // Renaming over a device or a FIFO would replace it; write into it instead.
            const int fd = open(out.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return failure(path, errno);
            out.file = buffered(fd);
            if (out.file == nullptr) {
                close(fd);
                return failure(path, errno);
            }
            return "";
        }
    }

    std::string temp = dir_of(out.target) + "/." + base_of(out.target) + ".XXXXXX";
    watch_signals();
    const int fd = make_temp(temp);
    if (fd < 0) return failure(path, errno);
    out.temp = temp;
    out.file = buffered(fd);
    if (out.file == nullptr) {
        const int err = errno;
        close(fd);
        discard_map_output(out);
        return failure(path, err);
    }
    return "";
}

std::string commit_map_output(MapOutput &out) {
    if (out.to_stdout) {
        out.file = nullptr;  // flushed and checked with all of stdout, at the end
        return "";
    }
    std::FILE *f = out.file;
    out.file = nullptr;
    int err = 0;
    // mkstemp made the file 0600; give it the mode a plain create would have.
    if (!out.temp.empty() && fchmod(fileno(f), creation_mode()) != 0) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    if (err == 0 && !out.temp.empty() && rename(out.temp.c_str(), out.target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        discard_map_output(out);
        return failure(out.path, err);
    }
    out.temp.clear();
    set_pending("");
    return "";
}

void discard_map_output(MapOutput &out) {
    if (out.file != nullptr && !out.to_stdout) std::fclose(out.file);
    out.file = nullptr;
    if (!out.temp.empty()) {
        unlink(out.temp.c_str());
        out.temp.clear();
        set_pending("");
    }
}
