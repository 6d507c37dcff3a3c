// Runs the stress driver as a child process and collects what it reports.
//
// The child gets: its report channel on fd 3, stderr on a pipe, stdin on a pipe (so a test
// can hold it at a pause point), stdout to /dev/null.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string> &argv, const std::string &cwd);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Collects output until `deadline` or until both channels are closed. Returns false once
    // both are closed.
    bool pump_until(std::chrono::steady_clock::time_point deadline);
    // Collects output until a report line equal to `line` arrives; false on timeout or end.
    bool wait_for_line(const std::string &line, std::chrono::milliseconds timeout);
    // Collects everything until the child closes both channels.
    void drain();

    void send_byte();
    void kill_now();
    // The raw wait status.
    int wait();

    // Whole report lines so far, and the bytes of an unfinished last line.
    std::vector<std::string> lines;
    std::string partial;
    std::string err;

  private:
    pid_t pid_ = -1;
    int report_ = -1;
    int err_fd_ = -1;
    int in_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

// Text of a wait status, for failure messages.
std::string describe_status(int status);
