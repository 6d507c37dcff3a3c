// quon-world when its writes fail as a shell's `ulimit -f` or a closed pipe makes them fail:
// the tool runs as a child with SIGXFSZ and SIGPIPE at their defaults, so one that did not
// ignore them would be killed midway and leave its temporary file. Each failure is a message
// and exit status 1, and everything beside the output is as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "command.h"
#include "support.h"
#include "world/chunk_file.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

using qw::ToolResult;

// 16 KiB, as `ulimit -f 16`: below the size of a chunk file.
constexpr unsigned long LIMIT = 16 * 1024;
static_assert(LIMIT < CHUNK_FILE_BYTES, "a chunk file must pass the limit");

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file of a directory, by name.
std::map<std::string, qw::Bytes> files_in(const std::string &dir) {
    std::map<std::string, qw::Bytes> files;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        files[e.path().filename().string()] = qw::read_bytes(e.path().string());
    return files;
}

std::string joined(const std::vector<std::string> &names) {
    std::string s;
    for (const std::string &n : names) s += n + " ";
    return s;
}

TEST(WriteFailures, PlantAndClearUnderAFileSizeLimitChangeNothing) {
    struct Case {
        std::vector<std::string> args;  // the world directory is appended
        std::string file;               // the chunk file the save is for
    };
    const std::vector<Case> cases = {
        {{"plant", "3", "5"}, "0_0.chunk"},    // a file rewritten
        {{"clear", "3", "4"}, "0_0.chunk"},    // the same, taking a tree away
        {{"plant", "40", "40"}, "1_1.chunk"},  // a chunk with no file yet
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        qw::TempDir dir;
        const std::string world = dir.path() + "/w";
        const std::string chunks = qw::make_world(world);
        Chunk chunk = generate_chunk(0, 0);
        chunk.tiles[3][4] = tree_tile;
        qw::write_chunk(world, "0_0.chunk", chunk);
        const auto before = files_in(chunks);

        std::vector<std::string> args = c.args;
        args.push_back(world);
        const ToolResult r = qw::run_tool_file_limit(args, LIMIT);
        EXPECT_EQ(r.status, 1) << "-1 is a death by signal; stderr: " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Cannot save chunk file " + chunks + "/" + c.file + ": File too large\n");
        // No .X_Y.chunk.PID.tmp, and the old file byte for byte.
        EXPECT_TRUE(files_in(chunks) == before)
            << "the world changed: " << joined(names_in(chunks));

        // The same command without the limit does write: the failure above was the limit's.
        EXPECT_EQ(qw::run_tool(args).status, 0);
        EXPECT_FALSE(files_in(chunks) == before);
    }
}

class MapWorld : public testing::Test {
  protected:
    MapWorld() {
        qw::make_world(world);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                qw::write_chunk(world, chunk_file_name(x, y), generate_chunk(x, y));
        std::filesystem::create_directory(out);
    }

    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    const std::string out = dir.path() + "/out";
    const std::vector<std::string> args = {"map", world, "-s", "16", "-t", QUON_TILESET, "-o"};
};

TEST_F(MapWorld, AMapUnderAFileSizeLimitLeavesNoTemporaryFile) {
    const auto world_before = files_in(chunks_dir(world));
    std::vector<std::string> to_file = args;
    to_file.push_back(out + "/m.png");
    const ToolResult r = qw::run_tool_file_limit(to_file, LIMIT);
    EXPECT_EQ(r.status, 1) << "-1 is a death by signal; stderr: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quon-world: " + out + "/m.png: File too large\n");
    // No .m.png.XXXXXX and no partial m.png.
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
    EXPECT_TRUE(files_in(chunks_dir(world)) == world_before) << "map changed the world";

    // An old picture stays as it was.
    qw::write_bytes(out + "/m.png", {1, 2, 3});
    EXPECT_EQ(qw::run_tool_file_limit(to_file, LIMIT).status, 1);
    EXPECT_EQ(names_in(out), std::vector<std::string>{"m.png"});
    EXPECT_EQ(qw::read_bytes(out + "/m.png"), (qw::Bytes{1, 2, 3}));

    // The picture is well over the limit, so the limit is what stopped it.
    const ToolResult whole = qw::run_tool(to_file);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_GT(std::filesystem::file_size(out + "/m.png"), 4 * LIMIT);
}

TEST_F(MapWorld, AMapToAPipeWithNoReaderSaysSo) {
    std::vector<std::string> to_stdout = args;
    to_stdout.push_back("-");
    const ToolResult r = qw::run_tool_stdout_closed(to_stdout);
    EXPECT_EQ(r.status, 1) << "-1 is a death by signal; stderr: " << r.err;
    EXPECT_EQ(r.err, "quon-world: write error: Broken pipe\n");
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
}

// Every command, help and version included, with a stdout that takes nothing: a message
// naming the failure and status 1, never a silent 0 (or, for plant and clear, their own 0
// after a save that did happen).
TEST(WriteFailures, OutputThatCannotBeWrittenIsReportedByEveryCommand) {
    struct Spoiled {
        qw::BadStdout how;
        const char *name;
        const char *reason;
    };
    const Spoiled spoiled[] = {
        {qw::BadStdout::FULL, "/dev/full", "No space left on device"},
        {qw::BadStdout::CLOSED, "closed", "Bad file descriptor"},
        {qw::BadStdout::NO_READER, "no reader", "Broken pipe"},
    };
    // The world directory is appended to each but the helps. Every row's help, then runs.
    std::vector<std::vector<std::string>> invocations = {
        {"--help"}, {"--version"}, {"plant", "-h"}};
    for (const Command *c : commands()) invocations.push_back({c->name, "--help"});
    for (const std::vector<std::string> &run : std::vector<std::vector<std::string>>{
             {"check"},
             {"map", "-q", "-o", "-"},
             {"plant", "3", "5"},
             {"clear", "3", "4"},
             {"plant", "3", "4"},  // nothing to do, but a line to say so
         })
        invocations.push_back(run);
    for (const Spoiled &s : spoiled) {
        for (const std::vector<std::string> &command : invocations) {
            SCOPED_TRACE(std::string(s.name) + ": " + testing::PrintToString(command));
            qw::TempDir dir;
            const std::string world = dir.path() + "/w";
            qw::make_world(world);
            Chunk chunk = generate_chunk(0, 0);
            chunk.tiles[3][4] = tree_tile;
            qw::write_chunk(world, "0_0.chunk", chunk);
            std::vector<std::string> args = command;
            if (!args[0].starts_with("-") && !args.back().starts_with("-h") &&
                args.back() != "--help")
                args.push_back(world);
            const ToolResult r = qw::run_tool_bad_stdout(args, s.how);
            EXPECT_EQ(r.status, 1) << "-1 is a death by signal; stderr: " << r.err;
            EXPECT_EQ(r.err, std::string("quon-world: write error: ") + s.reason + "\n");
            EXPECT_EQ(names_in(chunks_dir(world)), std::vector<std::string>{"0_0.chunk"});
        }
    }
}

}  // namespace
