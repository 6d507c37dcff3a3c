/*
 * Starts a command-line tool as a child process and collects its exit status and output, reads and
 * writes fixture files, and turns a directory tree into a string that can be compared. Two
 * launchers do the starting: spawn_tool for plain, terminal and background runs, and fork_tool for
 * runs whose child needs signal defaults, a file-size limit or a closed stdout. Both return a
 * process id for wait_status, and the run functions read captured files only after that call, when
 * the output is complete. Both read tool_binary when called, so changing it affects later starts.
 */
#include "support.h"

#include <fcntl.h>
#include <ftw.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "world/chunk_file.h"
#include "world/paths.h"

extern char **environ;

namespace fs = std::filesystem;

namespace qw {

void write_bytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_chunk(const std::string &world, const std::string &name, const Chunk &chunk) {
    write_bytes(join_path(chunks_dir(world), name), encoded(chunk));
}

std::string make_world(const std::string &world) {
    fs::create_directories(chunks_dir(world));
    return chunks_dir(world);
}

namespace {

// Unlike read_bytes this does not throw: a stream that failed to open yields no characters, so the
// result is an empty string.
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string tool_binary = QUON_WORLD_BIN;

namespace {

// Starts the tool with stdin from /dev/null, stdout to `out_path` and stderr to `err_path`;
// either path empty puts the descriptor `tty_fd` there instead.
pid_t spawn_tool(const std::vector<std::string> &args, const std::string &cwd,
                 const std::string &out_path, const std::string &err_path, int tty_fd, int close_fd,
                 const std::vector<std::string> &extra_env = {}) {
    // argv borrows pointers into these strings, so the list must be complete before the first
    // pointer is taken: a later insertion could move them.
    std::vector<std::string> argv_s{tool_binary};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    // The child carries out these actions in the order they are added, so relative output paths
    // are resolved against this process's directory, before the change to cwd.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_path.empty())
        posix_spawn_file_actions_adddup2(&actions, tty_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (err_path.empty())
        posix_spawn_file_actions_adddup2(&actions, tty_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    // The additions go ahead of the inherited variables because getenv takes the first match: with
    // A=1 in extra_env and A=2 inherited, a tool calling getenv sees 1.
    std::vector<std::string> env_s(extra_env);
    for (char **e = environ; *e != nullptr; ++e) env_s.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start " + argv_s[0]);
    return pid;
}

// Takes a child that has not been reaped yet, and reaps it. The loop repeats when a signal
// interrupts waitpid. An exit with 1 gives 1; a death by SIGXFSZ gives -1.
int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolResult run_tool(const std::vector<std::string> &args, const std::string &cwd) {
    // Output goes to files, so a chatty child can never block on a full pipe.
    TempDir io;
    const std::string out_path = io.path() + "/out";
    const std::string err_path = io.path() + "/err";
    ToolResult result;
    result.status = wait_status(spawn_tool(args, cwd, out_path, err_path, -1, -1));
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

namespace {

// Runs the tool with descriptor `fd` (1 or 2) a raw pseudo-terminal, the other to a file.
ToolResult run_tool_tty(const std::vector<std::string> &args, int fd) {
    TempDir io;
    const std::string file_path = io.path() + "/file";
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // An empty path makes spawn_tool put the slave on that descriptor, so for fd 2 the err path is
    // the empty one. The child closes the master, which it has no use for.
    const pid_t pid = fd == 2 ? spawn_tool(args, "", file_path, "", slave, master)
                              : spawn_tool(args, "", "", file_path, slave, master);
    // This process's copy must go too: while a descriptor for the slave stays open here, the read
    // below does not report the end and the loop would hang.
    close(slave);
    // Read while the child runs, so it never blocks on a full terminal buffer; the read
    // fails with EIO once the child has closed its end.
    std::string tty;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        tty.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    ToolResult result;
    result.status = wait_status(pid);
    (fd == 2 ? result.err : result.out) = tty;
    (fd == 2 ? result.out : result.err) = read_text(file_path);
    return result;
}

}  // namespace

namespace {

// Forks and execs the tool with stdin from /dev/null, stderr to `err_path`, stdout to
// `out_path` or, when it is empty, to `out_fd`; SIGXFSZ and SIGPIPE at their defaults and,
// unless `max_file_bytes` is 0, that limit on file sizes. Between fork and exec the child
// makes only async-signal-safe calls.
pid_t fork_tool(const std::vector<std::string> &args, const std::string &cwd,
                const std::string &out_path, int out_fd, const std::string &err_path,
                unsigned long max_file_bytes) {
    std::vector<std::string> argv_s{tool_binary};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The argument list is built before this point because allocating memory in the child is not
    // async-signal-safe.
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid > 0) return pid;
    // An ignored signal stays ignored across exec, so without the reset the tool would inherit
    // this process's choice.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGXFSZ, &dfl, nullptr);
    sigaction(SIGPIPE, &dfl, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = out_path.empty() ? out_fd : open(out_path.c_str(), O_WRONLY | O_CREAT, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT, 0644);
    // out_fd -1 with no out_path: stdout closed.
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) _exit(127);
    if (out < 0 ? close(1) != 0 : dup2(out, 1) < 0) _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (max_file_bytes != 0) {
        // The hard limit is set along with the soft one, so an unprivileged tool cannot raise it
        // again. The limit also applies to the captured output files.
        const struct rlimit limit = {max_file_bytes, max_file_bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(argv[0], argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the caller sees status 127.
    _exit(127);
}

}  // namespace

ToolResult run_tool_file_limit(const std::vector<std::string> &args, unsigned long max_file_bytes,
                               const std::string &cwd) {
    TempDir io;
    const std::string out_path = io.path() + "/out";
    const std::string err_path = io.path() + "/err";
    ToolResult result;
    result.status = wait_status(fork_tool(args, cwd, out_path, -1, err_path, max_file_bytes));
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

ToolResult run_tool_stdout_closed(const std::vector<std::string> &args) {
    TempDir io;
    const std::string err_path = io.path() + "/err";
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    close(fds[0]);  // the reader is gone before the tool starts
    // The read end had to be closed before this fork: a copy of it in the child would count as a
    // reader, and the tool's write would not fail.
    const pid_t pid = fork_tool(args, "", "", fds[1], err_path, 0);
    close(fds[1]);
    ToolResult result;
    result.status = wait_status(pid);
    result.err = read_text(err_path);
    return result;
}

ToolResult run_tool_bad_stdout(const std::vector<std::string> &args, BadStdout how) {
    if (how == BadStdout::NO_READER) return run_tool_stdout_closed(args);
    TempDir io;
    const std::string err_path = io.path() + "/err";
    // For CLOSED the empty path and the -1 together make fork_tool close descriptor 1. For FULL
    // the open succeeds and the failure comes when the tool writes.
    const pid_t pid =
        fork_tool(args, "", how == BadStdout::FULL ? "/dev/full" : "", -1, err_path, 0);
    ToolResult result;
    result.status = wait_status(pid);
    result.err = read_text(err_path);
    return result;
}

ToolResult run_tool_tty_stderr(const std::vector<std::string> &args) {
    return run_tool_tty(args, 2);
}

ToolResult run_tool_tty_stdout(const std::vector<std::string> &args) {
    return run_tool_tty(args, 1);
}

int start_tool(const std::vector<std::string> &args) {
    return spawn_tool(args, "", "/dev/null", "/dev/null", -1, -1);
}

int start_tool_env(const std::vector<std::string> &args, const std::vector<std::string> &env,
                   const std::string &out_path, const std::string &err_path) {
    return spawn_tool(args, "", out_path, err_path, -1, -1, env);
}

int wait_tool(int pid) { return wait_status(pid); }

std::string read_file_text(const std::string &path) { return read_text(path); }

namespace {

// Filled by the nftw callback, which has no user argument and so needs storage outside the
// function. Being shared, it allows one snapshot at a time.
std::vector<std::string> walked;

}  // namespace

std::string snapshot(const std::string &dir) {
    // nftw without following links: a link loop is an entry like any other.
    walked.clear();
    nftw(
        dir.c_str(),
        [](const char *p, const struct stat *, int, struct FTW *) {
            walked.emplace_back(p);
            return 0;
        },
        16, FTW_PHYS);
    // Without FTW_DEPTH a directory is reported before its contents, so the first entry is the
    // root. The directory must exist for there to be one.
    std::vector<std::string> paths(walked.begin() + 1, walked.end());  // not the root itself
    // Directory order is unspecified; sorting lets two snapshots of an unchanged tree compare
    // equal.
    std::sort(paths.begin(), paths.end());
    std::ostringstream s;
    for (const std::string &p : paths) {
        struct stat st;
        lstat(p.c_str(), &st);
        // Drops dir and the slash, so dir is given without a trailing one: for /t/w, /t/w/chunks/a
        // becomes chunks/a. A subdirectory's own modification time is included, so a file made and
        // removed inside it can show as well.
        s << p.substr(dir.size() + 1) << ' ' << std::oct << st.st_mode << std::dec << ' '
          << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) {
            const Bytes b = read_bytes(p);
            s << ' ' << std::string(b.begin(), b.end());
        }
        s << '\n';
    }
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives a, an empty line and b, and empty text
    // gives no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace qw
