// Helpers of the quon-world tests: temporary directories, fixture files, and running the
// tool as a child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chunk_records.h"
#include "temp_dir.h"
#include "world/chunk.h"

namespace qw {

// From tests/support: the scratch directory and the chunk-record helpers.
using ::Bytes;
using ::encoded;
using ::TempDir;
using ::tile_bytes;
using ::tile_record;
using ::tile_record_offset;

void write_bytes(const std::string &path, const Bytes &bytes);
Bytes read_bytes(const std::string &path);

// WORLD/chunks/NAME with the chunk's file image.
void write_chunk(const std::string &world, const std::string &name, const Chunk &chunk);

// Makes WORLD and WORLD/chunks; returns WORLD/chunks.
std::string make_world(const std::string &world);

struct ToolResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// The quon-world the run_tool functions start: this build's, or a test's copy of it (an
// installed tree).
extern std::string tool_binary;

// Runs quon-world with these arguments in `cwd` (the test's own when empty).
ToolResult run_tool(const std::vector<std::string> &args, const std::string &cwd = "");

// The same with stderr a terminal (a raw pseudo-terminal, so "\n" stays "\n").
ToolResult run_tool_tty_stderr(const std::vector<std::string> &args);

// The same with stdout a terminal; what the tool writes there is in `out`.
ToolResult run_tool_tty_stdout(const std::vector<std::string> &args);

// The same in a forked child whose files may grow to `max_file_bytes` at most (RLIMIT_FSIZE),
// with SIGXFSZ and SIGPIPE at their defaults whatever this process does with them, so that
// a tool that does not ignore them dies of them here as it would under a shell's ulimit.
ToolResult run_tool_file_limit(const std::vector<std::string> &args, unsigned long max_file_bytes,
                               const std::string &cwd = "");

// The same with no file-size limit and stdout a pipe whose reader has already gone.
ToolResult run_tool_stdout_closed(const std::vector<std::string> &args);

// How a test spoils the tool's stdout: /dev/full, a closed descriptor, or a pipe whose
// reader has gone (as run_tool_stdout_closed).
enum class BadStdout { FULL, CLOSED, NO_READER };

// Runs the tool, as run_tool_file_limit does, with that stdout; `out` stays empty.
ToolResult run_tool_bad_stdout(const std::vector<std::string> &args, BadStdout how);

// Starts the tool with its output thrown away and returns its process id.
int start_tool(const std::vector<std::string> &args);

// Starts the tool with `env` ("NAME=VALUE") added to this process's environment, stdout and
// stderr to these files, and returns its process id.
int start_tool_env(const std::vector<std::string> &args, const std::vector<std::string> &env,
                   const std::string &out_path, const std::string &err_path);

// Waits for a started tool: its exit status, or -1 when it did not exit normally.
int wait_tool(int pid);

// A whole file as text; "" when it cannot be read.
std::string read_file_text(const std::string &path);

// Everything under a directory, for telling that nothing changed: each entry's relative
// path, type, permission bits, size, modification time and, for regular files, contents.
std::string snapshot(const std::string &dir);

std::vector<std::string> lines_of(const std::string &text);

}  // namespace qw
