/*
 * Forks a program with pipes on its stdin, stderr and descriptor 3, and gathers what it writes to
 * the last two. pump_until does all the reading, and wait_for_line and drain are loops around it.
 * Nothing is read between calls, so a child that writes a lot can block on a full pipe until the
 * next one. wait reaps the child once and keeps its status for later calls.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// Close-on-exec removes the original pipe ends in the child; the copies dup2 makes do not carry
// the flag, so those are what the program gets.
void make_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &cwd) {
    int report[2], err[2], in[2];
    make_pipe(report);
    make_pipe(err);
    make_pipe(in);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(cwd.c_str()) != 0 || dup2(in[0], 0) < 0 || dup2(null, 1) < 0 ||
            dup2(err[1], 2) < 0 || dup2(report[1], 3) < 0)
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    // Without closing these, the report and stderr pipes would keep a writer here, and pump_until
    // would never see their end.
    close(report[1]);
    close(err[1]);
    close(in[0]);
    report_ = report[0];
    err_fd_ = err[0];
    in_ = in[1];
    // Process-wide: makes send_byte to a dead child fail with an exception instead of killing this
    // process.
    signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    if (!waited_) {
        kill_now();
        wait();
    }
    for (int fd : {report_, err_fd_, in_})
        if (fd >= 0) close(fd);
}

bool ChildProcess::pump_until(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{report_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        const int open_count = (report_ >= 0) + (err_fd_ >= 0);
        if (open_count == 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return true;
        // left is cut to whole milliseconds, so 0.4 ms becomes 0; the extra one keeps poll from
        // returning at once and spinning.
        const int n = poll(fds, 2, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(fds[i].fd);
                (i == 0 ? report_ : err_fd_) = -1;
                continue;
            }
            if (i == 1) {
                err.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            partial.append(buf, static_cast<std::size_t>(got));
            std::size_t nl;
            // With partial at "rea", reading "dy\ntr" adds the line ready and leaves "tr".
            while ((nl = partial.find('\n')) != std::string::npos) {
                lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
        }
    }
}

bool ChildProcess::wait_for_line(const std::string &line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t seen = 0;
    for (;;) {
        for (; seen < lines.size(); ++seen)
            if (lines[seen] == line) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // pump_until does not return when a line arrives, so it runs in slices of at most 50 ms.
        // At the end of output the search goes round once more if lines are still unseen.
        if (!pump_until(std::min(
                deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) &&
            seen == lines.size())
            return false;
    }
}

// Has no time limit of its own, so the child must be dead or about to exit.
void ChildProcess::drain() {
    while (pump_until(std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
    }
}

void ChildProcess::send_byte() {
    const char c = 'x';
    if (write(in_, &c, 1) != 1) throw std::runtime_error("write to child");
}

// After reaping, the id may belong to another process, hence the check.
void ChildProcess::kill_now() {
    if (!waited_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (waited_) return status_;
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status_;
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}
