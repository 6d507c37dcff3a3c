// Shared helpers of the unit tests: a fresh working directory per test, and file access.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chunk_records.h"
#include "temp_dir.h"
#include "world/chunk.h"
#include "world/world.h"

namespace test {

// The chunk-record helpers of tests/support/chunk_records.h.
using ::Bytes;
using ::encoded;
using ::tile_bytes;
using ::tile_record;

inline constexpr const char *WORLD_DIR = "data/worlds/test_world";
inline constexpr const char *CHUNKS_DIR = "data/worlds/test_world/chunks";

// data/worlds/test_world/chunks/X_Y.chunk
std::string chunk_file(std::int64_t x, std::int64_t y);

bool exists(const std::string &path);  // lstat: anything at all, dangling links included
Bytes read_bytes(const std::string &path);
void write_bytes(const std::string &path, const Bytes &bytes);
std::size_t file_size(const std::string &path);
mode_t file_mode(const std::string &path);  // permission bits only
ino_t inode(const std::string &path);
std::vector<std::string> list_dir(const std::string &dir);  // sorted, without . and ..

// The inode of each file in `dir`, each kept alive by a hard link elsewhere so that no later
// file can get the same number: a save, which renames a new file into place, always shows
// as a changed inode.
std::map<std::string, ino_t> pinned_inodes(const std::string &dir);

// Puts a regular file in place of the chunks directory, which makes every chunk save fail,
// root or not, and puts the directory back.
void replace_chunks_dir_by_file();
void restore_chunks_dir();

// A field of a packed record, by value: a reference to it may be misaligned.
template <class T>
T field(T value) {
    return value;
}

int count_lines(const std::string &text);

// Runs every test in a fresh temporary working directory with umask 022, since the game
// uses paths relative to the working directory. Resets the platform double as well.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // "data", "data/worlds" and the world "test_world", as start-up makes them.
    World make_world();

    std::string root_;

  private:
    std::optional<TempDir> dir_;
    std::string old_cwd_;
    mode_t old_umask_ = 0;
};

}  // namespace test
