// quon-world check against worlds made with the game's own generator and encoder.
#include "check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_fs.h"
#include "hostile_cases.h"
#include "kind_text.h"
#include "support.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

using qw::run_tool;
using qw::ToolResult;

// The generator gives a chunk one tree at its centre, so three generated chunks hold three, and
// the two planted in chunk (-1, 0) make five. Local (0, 0) and (31, 31) are opposite corners, so a
// count that stopped a row or column short would come out lower.
TEST(Check, SoundWorldCountsChunksAndTreesAndExitsZero) {
    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    qw::make_world(world);
    Chunk planted = generate_chunk(-1, 0);
    planted.tiles[0][0] = tree_tile;
    planted.tiles[31][31] = tree_tile;
    qw::write_chunk(world, "-1_0.chunk", planted);
    qw::write_chunk(world, "0_-3.chunk", generate_chunk(0, -3));
    qw::write_chunk(world, "12_12.chunk", generate_chunk(12, 12));

    const ToolResult r = run_tool({"check", world});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "3 chunks read, 5 trees, 0 problems\n");
    EXPECT_EQ(r.err, "");
}

// A chunks directory with nothing in it is sound and exits 0, unlike a missing one, which exits 2
// in the test of broken worlds below.
TEST(Check, EmptyWorldIsSound) {
    qw::TempDir dir;
    qw::make_world(dir.path() + "/w");
    const ToolResult r = run_tool({"check", dir.path() + "/w"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 chunks read, 0 trees, 0 problems\n");
}

// One entry of every kind of trouble, beside one sound chunk file.
class ProblemWorld : public testing::Test {
  protected:
    // Made out of name order, so that sorted output is not just the directory's order.
    void SetUp() override {
        chunks = qw::make_world(world);
        qw::write_bytes(chunks + "/notes.txt", {'h', 'i'});
        Chunk odd = generate_chunk(4, 0);
        // None of the three is the centre tile, so the chunk's own tree is still there to be
        // counted.
        for (auto [lx, ly] : {std::pair{0, 0}, {5, 6}, {31, 31}})
            odd.tiles[lx][ly].type = static_cast<TileType>(7);
        qw::write_chunk(world, "4_0.chunk", odd);
        // A complete chunk image, but its name makes it a problem and keeps it out of the chunks
        // read.
        qw::write_chunk(world, ".0_0.chunk.tmp", generate_chunk(0, 0));
        qw::write_bytes(chunks + "/6_0.chunk", {});
        // The chunk inside says (5, 5). It is reported and still counted as read, its tree
        // included.
        qw::write_chunk(world, "2_0.chunk", generate_chunk(5, 5));
        // A plain open of a FIFO for reading blocks until a writer comes, so a check that did that
        // would hang here.
        mkfifo((chunks + "/fifo").c_str(), 0644);
        Chunk sound = generate_chunk(0, 0);
        sound.tiles[3][4] = tree_tile;
        qw::write_chunk(world, "0_0.chunk", sound);
        // A relative target is looked up from the link's own directory, so this leads to the sound
        // file beside it.
        symlink("0_0.chunk", (chunks + "/8_8.chunk").c_str());
        qw::write_bytes(chunks + "/3_0.chunk", qw::Bytes(100, 0));
        mkdir((chunks + "/7_7.chunk").c_str(), 0755);
        // One byte more than a whole chunk image: it is read like a sound file and adds no problem
        // line.
        qw::Bytes longer = qw::encoded(generate_chunk(5, 0));
        longer.push_back(0);
        qw::write_bytes(chunks + "/5_0.chunk", longer);
        qw::write_chunk(world, "1_1.chunk.damaged", generate_chunk(1, 1));
    }

    // `world` is initialised from `dir`, so `dir` must stay declared first.
    qw::TempDir dir;
    std::string world = dir.path() + "/w";
    std::string chunks;
};

TEST_F(ProblemWorld, ReportsOneLinePerProblemSortedByNameThenTheSummary) {
    const std::string before = qw::snapshot(world);
    // The trailing slash must not come out doubled in the printed paths, which are compared with
    // `chunks`.
    const ToolResult r = run_tool({"check", world + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string p = chunks + "/";
    // Sorted by byte value: '.' comes before the digits and the digits before letters.
    const std::vector<std::string> expected = {
        p + ".0_0.chunk.tmp: stray temporary file of an unfinished save",
        p + "1_1.chunk.damaged: damaged chunk file set aside by the game",
        p + "2_0.chunk: holds chunk (5, 5), not (2, 0) as its name says",
        p + "3_0.chunk: damaged (only 100 bytes)",
        p + "4_0.chunk: 3 tiles with a type outside " + known_types_text() +
            " (first: 7 at local (0, 0))",
        p + "6_0.chunk: damaged (only 0 bytes)",
        p + "7_7.chunk: damaged (not a regular file)",
        // Read through, as the game reads it.
        p + "8_8.chunk: holds chunk (0, 0), not (8, 8) as its name says",
        p + "fifo: not a regular file (FIFO)",
        p + "notes.txt: not a chunk file name",
        // 0_0 and the link to it (two trees each), 2_0, 4_0 and the longer 5_0 (one each)
        // are read; 4_0's odd types hit no tree.
        "5 chunks read, 7 trees, 10 problems",
    };
    EXPECT_EQ(qw::lines_of(r.out), expected);
    EXPECT_EQ(qw::snapshot(world), before) << "check must leave the world as it was";
}

// Status 2 is for a world that cannot be checked at all, as against 1 for one that was checked and
// has problems.
TEST(Check, MissingOrBrokenWorldExitsTwo) {
    qw::TempDir dir;
    qw::write_bytes(dir.path() + "/file", {});
    mkdir((dir.path() + "/no_chunks").c_str(), 0755);
    mkdir((dir.path() + "/chunks_is_file").c_str(), 0755);
    qw::write_bytes(dir.path() + "/chunks_is_file/chunks", {});

    for (const std::string name : {"absent", "file", "no_chunks", "chunks_is_file"}) {
        SCOPED_TRACE(name);
        const ToolResult r = run_tool({"check", dir.path() + "/" + name});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(qw::lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("quon-world: " + dir.path() + "/" + name)) << r.err;
    }
}

// Check judges every thing at a chunk path with the game's own reader, so it says what the
// game's loader does with it, in the same words.
class HostileEntry : public testing::TestWithParam<hostile::HostileCase> {};

TEST_P(HostileEntry, CheckSaysWhatTheGameSays) {
    const hostile::HostileCase &c = GetParam();
    qw::TempDir root;
    const std::string world = root.path() + "/data/worlds/test_world";
    qw::make_world(world);
    c.make(root.path());
    const std::string before = qw::snapshot(root.path());

    faults::FaultFs fault_fs;
    if (c.fault) faults::fail(c.fault->call, hostile::PATH_END, c.fault->err);
    // An empty string from list_chunks_dir means success; otherwise the listing cannot be used, so
    // the test stops.
    ChunksDir dir;
    ASSERT_EQ(list_chunks_dir(world, dir), "");
    // Called directly instead of through run_tool, because the fault is set in this process.
    const CheckReport report = check_chunks(dir);

    // Stays empty when no problem is reported for the entry, which is what a case with an empty
    // `check` expects.
    std::string said;
    for (const Problem &p : report.problems)
        if (p.name == "3_-2.chunk") said = p.what;
    EXPECT_EQ(said, c.check);
    EXPECT_EQ(report.chunks_read, c.outcome == hostile::Outcome::KEPT ? 1u : 0u);
    EXPECT_EQ(qw::snapshot(root.path()), before) << "check must leave the world as it was";
}

// The last argument names each test after its case; such names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AtAChunkPath, HostileEntry, testing::ValuesIn(hostile::hostile_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
