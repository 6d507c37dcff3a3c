// A test double of the world's file-system seam: the real calls, except where a test has
// asked one to fail, and a log of every call with the path it acts on.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "fs_call.h"

namespace faults {

using Call = FsCall;
inline const char *call_name(Call call) { return fs_call_name(call); }

struct Logged {
    Call call;
    std::string path;        // for calls on a file descriptor, the path it was opened as;
                             // for a rename, "FROM -> TO"
    std::thread::id thread;  // the thread that made the call
};

// Puts the double in place of `fs` for its lifetime, with no faults and an empty log.
class FaultFs {
  public:
    FaultFs();
    ~FaultFs();
    FaultFs(const FaultFs &) = delete;
    FaultFs &operator=(const FaultFs &) = delete;
};

// Makes `call` on any path that ends with `path_end` ("" for every path; for a rename, the
// target's path) fail with `err`, `times` times (-1: until cleared).
void fail(Call call, const std::string &path_end, int err, int times = -1);
// Makes the next `times` writes to a path that ends with `path_end` write at most `bytes`
// bytes and report that, as a write cut short by a signal or a full disk does.
void short_write(const std::string &path_end, std::size_t bytes, int times = 1);
void clear_faults();

// The calls so far; read it while no other thread makes calls.
const std::vector<Logged> &log();
void clear_log();

// How many logged calls match.
std::size_t count(Call call, const std::string &path_end = "");

}  // namespace faults
