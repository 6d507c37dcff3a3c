/*
 * Gives each unit test its own working directory with a fresh world in it, and the means to look
 * at the files that result. Paths are relative, so the helpers reach the test's world only between
 * SetUp, which enters the directory, and TearDown, which leaves it. The reading helpers answer a
 * missing file with an empty or zero value instead of failing, which leaves the verdict to the
 * caller's comparison. Replacing and restoring the chunks directory must be done in pairs, in that
 * order.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_raylib.h"
#include "world/paths.h"

namespace test {

std::string chunk_file(std::int64_t x, std::int64_t y) {
    return std::string(CHUNKS_DIR) + "/" + std::to_string(x) + "_" + std::to_string(y) + ".chunk";
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

Bytes read_bytes(const std::string &path) {
    // Only regular files: a directory or FIFO at the path reads as empty, never blocks.
    Bytes bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::uint8_t buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    return bytes;
}

void write_bytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::size_t file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

mode_t file_mode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

ino_t inode(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> list_dir(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, ino_t> pinned_inodes(const std::string &dir) {
    // Numbers the pin directories over the whole process, so a second call in the same test does
    // not try to link into names already taken.
    static int pins = 0;
    const std::string pin_dir = "pins." + std::to_string(pins++);
    mkdir(pin_dir.c_str(), 0755);
    std::map<std::string, ino_t> inodes;
    for (const std::string &name : list_dir(dir)) {
        const std::string path = dir + "/" + name;
        inodes[name] = inode(path);
        (void)link(path.c_str(), (pin_dir + "/" + name).c_str());
    }
    return inodes;
}

void replace_chunks_dir_by_file() {
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(rename(CHUNKS_DIR, "chunks.away"), 0);
    write_bytes(CHUNKS_DIR, Bytes(1, 0));
}

void restore_chunks_dir() {
    ASSERT_EQ(unlink(CHUNKS_DIR), 0);
    ASSERT_EQ(rename("chunks.away", CHUNKS_DIR), 0);
}

// Counts newline characters, so a last line without one is not counted.
int count_lines(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void TempDirTest::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept before the chdir below, as TearDown needs it to find the way back.
    old_cwd_ = cwd;
    dir_.emplace("quon_unit");
    root_ = dir_->path();
    ASSERT_EQ(chdir(root_.c_str()), 0);
    old_umask_ = umask(022);
    fake::reset();
}

void TempDirTest::TearDown() {
    umask(old_umask_);
    // Leaves the temporary directory before dir_ is destroyed, so the process is not standing in
    // it at that moment.
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    dir_.reset();
}

World TempDirTest::make_world() {
    ensure_data_dirs();
    testing::internal::CaptureStdout();  // the "Data dir" line of a first run
    World w = create_world("test_world");
    disk_wait(*w.disk);  // a writer thread's start, line and all
    world_start_answered(w);
    // Ends the capture and drops the text. GoogleTest allows one stdout capture at a time, so a
    // test could not start its own if this one stayed open.
    testing::internal::GetCapturedStdout();
    return w;
}

}  // namespace test
