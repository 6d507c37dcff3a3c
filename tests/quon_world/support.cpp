#include "support.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

Bytes encoded(const Chunk &chunk) {
    ChunkBytes bytes;
    encode_chunk(chunk, bytes);
    return Bytes(bytes.begin(), bytes.end());
}

void write_chunk(const std::string &world, const std::string &name, const Chunk &chunk) {
    write_bytes(join_path(chunks_dir(world), name), encoded(chunk));
}

std::string make_world(const std::string &world) {
    fs::create_directories(chunks_dir(world));
    return chunks_dir(world);
}

namespace {

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ToolResult run_tool(const std::vector<std::string> &args, const std::string &cwd) {
    // Output goes to files, so a chatty child can never block on a full pipe.
    TempDir io;
    const std::string out_path = io.path() + "/out";
    const std::string err_path = io.path() + "/err";

    std::vector<std::string> argv_s{QUON_WORLD_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    ToolResult result;
    pid_t pid = -1;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("cannot start " + argv_s[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

namespace {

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
    std::vector<std::string> paths(walked.begin() + 1, walked.end());  // not the root itself
    std::sort(paths.begin(), paths.end());
    std::ostringstream s;
    for (const std::string &p : paths) {
        struct stat st;
        lstat(p.c_str(), &st);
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
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace qw
