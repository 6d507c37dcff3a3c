// Saves that fail: the stress driver runs with RLIMIT_FSIZE below a chunk file's size, so every
// save fails with EFBIG, and then the limit is lifted. Nothing on disk may change while saves
// fail, and nothing planted meanwhile may be lost once they work again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "child_process.h"
#include "temp_dir.h"
#include "world/paths.h"
#include "world_check.h"

namespace {

using namespace std::chrono_literals;

const std::string CHUNKS = "data/worlds/test_world/chunks";

std::vector<TilePos> trees_in(const std::vector<std::string> &lines) {
    std::vector<TilePos> trees;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string word;
        TilePos t;
        if (in >> word >> t.x >> t.y && word == "tree") trees.push_back(t);
    }
    return trees;
}

// The chunks listed in lines "LABEL KIND X Y".
std::set<std::pair<std::int64_t, std::int64_t>> chunks_in(const std::vector<std::string> &lines,
                                                          const std::string &label,
                                                          const std::string &kind) {
    std::set<std::pair<std::int64_t, std::int64_t>> out;
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string l, k;
        std::int64_t x, y;
        if (in >> l >> k >> x >> y && l == label && k == kind) out.insert({x, y});
    }
    return out;
}

// How many stderr lines name each chunk file.
std::map<std::pair<std::int64_t, std::int64_t>, int> chunks_named(const std::string &err) {
    std::map<std::pair<std::int64_t, std::int64_t>, int> out;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        const std::string dir = CHUNKS + "/";
        const std::string suffix = ".chunk";
        const std::size_t at = line.find(dir);
        const std::size_t end = line.find(suffix, at);
        ChunkCoord c;
        if (at == std::string::npos || end == std::string::npos ||
            !parse_chunk_file_name(
                line.substr(at + dir.size(), end + suffix.size() - at - dir.size()), c)) {
            ADD_FAILURE() << "stderr line names no chunk file: " << line;
            continue;
        }
        ++out[{c.x, c.y}];
    }
    return out;
}

bool has_line(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> driver_args(std::initializer_list<std::string> extra) {
    std::vector<std::string> args = {QUON_STRESS_DRIVER};
    args.insert(args.end(), extra);
    return args;
}

TEST(FullDisk, NothingChangesWhileSavesFailAndNothingIsLostAfter) {
    TempDir dir("quon-full-disk");

    // A world with files and trees, written while the disk is fine.
    ChildProcess first(driver_args({"--seed", "11", "--start", "0", "0", "--frames", "300"}),
                       dir.path());
    first.drain();
    ASSERT_EQ(first.wait(), 0) << describe_status(first.wait()) << first.err;
    EXPECT_EQ(first.err, "");
    std::vector<TilePos> trees = trees_in(first.lines);
    ASSERT_FALSE(trees.empty());
    const std::string chunks = dir.path() + "/" + CHUNKS;
    const auto before = snapshot_dir(chunks);

    // The same place again, every save failing from start-up on.
    ChildProcess second(
        driver_args({"--seed", "12", "--start", "0", "0", "--frames", "400", "--fsize-limit",
                     "10000", "--fail-from", "0", "--fail-until", "150", "--pause"}),
        dir.path());
    ASSERT_TRUE(second.wait_for_line("lifting", 60s)) << second.err;
    second.pump_until(std::chrono::steady_clock::now() + 200ms);  // stderr written before it

    EXPECT_EQ(snapshot_dir(chunks), before) << "a failed save changed the chunks directory";
    const std::vector<TilePos> planted_while_failing = trees_in(second.lines);
    EXPECT_FALSE(planted_while_failing.empty());
    const auto loaded = chunks_in(second.lines, "before-lift", "loaded");
    const auto failed = chunks_in(second.lines, "before-lift", "failed");
    const auto held = chunks_in(second.lines, "before-lift", "held");
    // The store keeps the 3 by 3 block; the disk layer keeps the chunks with changes that are
    // not on disk. Chunks that lose nothing when dropped (their files are whole and the same)
    // are dropped.
    EXPECT_LE(loaded.size(), 9u);
    EXPECT_FALSE(failed.empty());
    for (const auto &c : failed)
        EXPECT_TRUE(loaded.contains(c) || held.contains(c))
            << "chunk " << c.first << " " << c.second << " failed to save and was dropped";
    const auto named = chunks_named(second.err);
    for (const auto &[c, times] : named)
        EXPECT_EQ(times, 1) << "chunk " << c.first << " " << c.second << " named " << times
                            << " times in one failure streak";
    std::set<std::pair<std::int64_t, std::int64_t>> named_set;
    for (const auto &[c, times] : named) named_set.insert(c);
    for (const auto &c : failed)
        EXPECT_TRUE(named_set.contains(c))
            << "chunk " << c.first << " " << c.second << " failed to save without a line";

    const std::size_t err_at_lift = second.err.size();
    second.send_byte();
    second.drain();
    ASSERT_EQ(second.wait(), 0) << describe_status(second.wait()) << second.err;
    EXPECT_EQ(second.err.substr(err_at_lift), "") << "a save failed after the limit was lifted";
    EXPECT_TRUE(has_line(second.lines, "after-first-pass failed 0"))
        << "the first streaming pass after the lift left unsaved chunks";
    EXPECT_TRUE(has_line(second.lines, "end failed 0"));

    const std::vector<TilePos> later = trees_in(second.lines);
    trees.insert(trees.end(), later.begin(), later.end());
    DirCheck check = check_chunks_dir(chunks);
    EXPECT_EQ(count_lost_trees(check.files, trees, check.problems), 0);
    EXPECT_EQ(check.temp_files, 0);
    EXPECT_TRUE(check.problems.empty()) << ::testing::PrintToString(check.problems);
    if (HasFailure()) dir.keep();
}

}  // namespace
