// Kills the stress driver with SIGKILL at random moments, over and over on one world, and
// checks after every kill that each chunk file is whole and every reported tree is on disk.
//
//   crash_kill_test DRIVER [KILLS] [SEED]
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "world_check.h"

namespace {

// The %c catches anything after the numbers: "tree 3 5" converts two items and passes, "tree 3 5x"
// converts three and "tree 3" one, and both fail.
bool parse_tree(const std::string &line, TilePos &out) {
    long long x, y;
    char rest;
    if (std::sscanf(line.c_str(), "tree %lld %lld%c", &x, &y, &rest) != 2) return false;
    out = {x, y};
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: crash_kill_test DRIVER [KILLS] [SEED]\n", stderr);
        return 2;
    }
    char resolved[PATH_MAX];  // the driver runs in the world's directory
    if (realpath(argv[1], resolved) == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string driver = resolved;
    const int kills_wanted = argc > 2 ? std::atoi(argv[2]) : 240;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261222;

    TempDir dir("quon-crash");
    const std::string chunks = dir.path() + "/data/worlds/test_world/chunks";
    std::mt19937_64 rng(seed);
    // Grows over the whole test, because the runs share one world: after each kill the trees of
    // earlier runs are looked for too.
    std::vector<TilePos> trees;
    std::vector<std::string> problems;
    int kills = 0, files_checked = 0, lost = 0, mid_save = 0, before_ready = 0;

    // Stops after the first run with a problem, so no later driver run changes the world that
    // showed it.
    for (int run = 0; run < kills_wanted && problems.empty(); ++run) {
        // Most kills land in the frame loop; one in eight is timed from the spawn so that some
        // land in start-up (world creation, clean-up of temporaries, the first saves).
        const auto delay = std::chrono::milliseconds(std::uniform_int_distribution(1, 30)(rng));
        const bool from_spawn = std::uniform_int_distribution(0, 7)(rng) == 0;
        ChildProcess child({driver, "--seed", std::to_string(seed + run)}, dir.path());
        // False after 30 seconds or once the driver has closed both channels. Killing first keeps
        // the wait from blocking.
        if (!from_spawn && !child.wait_for_line("ready", std::chrono::seconds(30))) {
            child.kill_now();
            problems.push_back("run " + std::to_string(run) + ": driver never got ready, " +
                               describe_status(child.wait()) + ": " + child.err);
            break;
        }
        // Reading during the delay keeps the driver from blocking on a full pipe.
        child.pump_until(std::chrono::steady_clock::now() + delay);
        child.kill_now();
        const int status = child.wait();
        // Lines written just before the kill may still be in the pipe, and the trees in them must
        // be checked as well, so this comes before child.lines is read.
        child.drain();
        // A driver that ended by itself before the kill keeps its own status, so it is caught
        // here.
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            problems.push_back("run " + std::to_string(run) + ": driver ended by " +
                               describe_status(status) + " before the kill");
        }
        if (!child.err.empty())
            problems.push_back("run " + std::to_string(run) + ": driver stderr: " + child.err);
        ++kills;
        bool ready = false;
        // Only whole lines are looked at; a report cut short stays in child.partial, so "tree 12
        // 34" broken off after the 3 is not taken for another tree.
        for (const std::string &line : child.lines) {
            TilePos t;
            if (parse_tree(line, t)) trees.push_back(t);
            ready = ready || line == "ready";
        }
        before_ready += !ready;

        DirCheck check = check_chunks_dir(chunks);
        files_checked += static_cast<int>(check.files.size());
        mid_save += check.temp_files > 0;
        // Assigned, not added: each call gets the full list of trees, so a sum would count the
        // same loss again after the next kill.
        lost = count_lost_trees(check.files, trees, check.problems);
        for (const std::string &p : check.problems)
            problems.push_back("after kill " + std::to_string(kills) + ": " + p);
    }

    const DirCheck final_check = check_chunks_dir(chunks);
    std::printf(
        "kills landing in start-up %d, kills leaving a save temporary %d, chunk files %zu\n",
        before_ready, mid_save, final_check.files.size());
    std::printf("kills %d, chunk files checked %d, trees reported %zu, trees lost %d\n", kills,
                files_checked, trees.size(), lost);
    // A test in which no tree was reported proves nothing about saving, so it fails, as KILLS 0
    // does.
    if (!problems.empty() || kills < kills_wanted || trees.empty()) {
        for (const std::string &p : problems) std::fprintf(stderr, "FAIL: %s\n", p.c_str());
        if (trees.empty()) std::fputs("FAIL: no tree was reported\n", stderr);
        dir.keep();
        return 1;
    }
    return 0;
}
