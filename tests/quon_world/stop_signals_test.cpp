// plant and clear stopped by SIGTERM, SIGHUP or SIGINT while their save waits on a slow disk
// (every fsync held back by a preloaded library): the save under way ends first, so no
// temporary file is left and the chunk file is the new one; a line on stderr says so, and
// the status is 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support.h"
#include "world/chunk_file.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

#ifndef QUON_DISK_FAULTS
TEST(StopSignals, PlantAndClearEndTheirSaveThenStopWithAMessage) {
    GTEST_SKIP() << "the faulty-disk library is not built with the sanitizers";
}
#else
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits until a temporary file of a save is in `dir`: the tool is then in the middle of its
// save. False when none comes.
bool save_under_way(const std::string &dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string &name : names_in(dir))
            if (is_temp_file_name(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(StopSignals, PlantAndClearEndTheirSaveThenStopWithAMessage) {
    struct Case {
        const char *command;
        int sig;
        const char *sig_name;
    };
    const Case cases[] = {
        {"plant", SIGTERM, "SIGTERM"}, {"plant", SIGHUP, "SIGHUP"}, {"plant", SIGINT, "SIGINT"},
        {"clear", SIGTERM, "SIGTERM"}, {"clear", SIGHUP, "SIGHUP"}, {"clear", SIGINT, "SIGINT"},
    };
    // Each case in a world of its own, all at once, so the slow fsyncs overlap.
    struct Run {
        qw::TempDir dir;
        std::string chunks;
        bool plant = false;
        int pid = -1;
        bool saving = false;
    };
    std::vector<Run> runs(std::size(cases));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run &run = runs[i];
        const std::string world = run.dir.path() + "/w";
        run.chunks = qw::make_world(world);
        Chunk chunk = generate_chunk(0, 0);
        chunk.tiles[3][4] = tree_tile;
        qw::write_chunk(world, "0_0.chunk", chunk);
        // plant puts a tree on ground, clear takes the tree away: either way a save.
        run.plant = std::string(cases[i].command) == "plant";
        run.pid = qw::start_tool_env({cases[i].command, "3", run.plant ? "5" : "4", world},
                                     {"LD_PRELOAD=" QUON_DISK_FAULTS, "QUON_FAULT_DELAY_MS=1000"},
                                     run.dir.path() + "/out", run.dir.path() + "/err");
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i].saving = save_under_way(runs[i].chunks);
        kill(runs[i].pid, cases[i].sig);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        Run &run = runs[i];
        SCOPED_TRACE(std::string(c.command) + " " + c.sig_name);
        const int status = qw::wait_tool(run.pid);
        const std::string out = qw::read_file_text(run.dir.path() + "/out");
        const std::string err = qw::read_file_text(run.dir.path() + "/err");
        ASSERT_TRUE(run.saving) << "no save began; stderr: " << err;

        EXPECT_EQ(status, 128 + c.sig) << "-1 is a death by the signal";
        EXPECT_EQ(err, std::string("quon-world: stopped by ") + c.sig_name +
                           "; the save under way ended first\n");
        EXPECT_TRUE(out.starts_with(run.plant ? "Planted tile (3, 5)" : "Cleared tile (3, 4)"))
            << out;
        EXPECT_EQ(names_in(run.chunks), std::vector<std::string>{"0_0.chunk"})
            << "a temporary file was left";
        const qw::Bytes b = qw::read_bytes(run.chunks + "/0_0.chunk");
        ASSERT_EQ(b.size(), CHUNK_FILE_BYTES);
        ChunkBytes image{};
        std::copy(b.begin(), b.end(), image.begin());
        EXPECT_EQ(decode_chunk(image).tiles[3][run.plant ? 5 : 4].type, run.plant ? WALL : FOLIAGE)
            << "the save under way was not finished";
    }
}
#endif

}  // namespace
