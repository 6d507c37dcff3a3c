// Peak resident memory while the player walks 200 chunks east, in a process of its own so that
// nothing else has raised the peak (scripts/run-bench.sh runs each walk alone), and the peak of
// the quon-world tool drawing a big map. The same walk with every save failing, its chunks
// directory replaced by a file, must stay as flat: chunks that lose nothing when dropped are
// dropped. Linux only: reads /proc/self/status.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_raylib.h"
#include "player/movement.h"
#include "player/streaming.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/map_world.h"
#include "tiles/tile.h"
#include "world/disk/disk.h"
#include "world/paths.h"

namespace {

constexpr int WALK_CHUNKS = 200;

// A "Vm...:" line of /proc/self/status, in KiB.
double status_kib(const std::string &field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
    return 0;
}

// Lets VmHWM start again from the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Sends stderr to /dev/null for its lifetime: a failing walk reports every chunk it cannot save.
class QuietStderr {
  public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

  private:
    int saved_;
};

void walk(benchmark::State &state, bool saves_fail) {
    BenchDir dir;
    for (auto _ : state) {
        World world = make_bench_world();
        if (saves_fail) {
            const std::string chunks = chunks_dir(world.data_path);
            std::filesystem::remove_all(chunks);
            std::ofstream(chunks) << "not a directory\n";
        }
        QuietStderr quiet;
        Player player = player_at_tile(10, 10);
        player_update_chunks(player, world);
        fake::reset();
        fake::current().down.insert(KEY_D);

        const double before = status_kib("VmRSS");
        reset_peak();
        // The peak after the first half of the walk: a flat walk adds nothing in the second.
        double half_peak = 0;
        for (int step = 0; step < WALK_CHUNKS * CHUNK_SIZE; ++step) {
            if (step == WALK_CHUNKS * CHUNK_SIZE / 2) half_peak = status_kib("VmHWM");
            player.move_timer = 0;
            handle_player_input(player, world);
            // The test double logs every call it gets; that log is not the game's memory.
            fake::state.calls.clear();
        }
        const double peak = status_kib("VmHWM");

        state.counters["rss_before_kib"] = before;
        state.counters["peak_rss_kib"] = peak;
        state.counters["half_walk_peak_rss_kib"] = half_peak;
        state.counters["chunks_loaded"] = static_cast<double>(world.chunks.size());
        state.counters["tiles_walked"] = player.pos.x / TILE_SIZE - 10;
        const DiskSummary unsaved = disk_summary(*world.disk);
        state.counters["unsaved_chunks"] = static_cast<double>(unsaved.unsaved_chunks);
    }
}

void BM_Walk200ChunksPeakRss(benchmark::State &state) { walk(state, false); }
void BM_Walk200ChunksSavesFailingPeakRss(benchmark::State &state) { walk(state, true); }
BENCHMARK(BM_Walk200ChunksPeakRss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Walk200ChunksSavesFailingPeakRss)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The real tool in a process of its own. Its peak, as wait4 reports it, may take in up to
// the resident size this process has when it forks (the child starts as a copy of it), so
// that size is reported beside it.
void BM_MapPeakRss(benchmark::State &state) {
    BenchDir dir;
    write_map_bench_world(dir.path() + "/w");
    std::vector<std::string> args = {QUON_BENCH_QUON_WORLD,
                                     "map",
                                     dir.path() + "/w",
                                     "-o",
                                     dir.path() + "/map.png",
                                     "-s",
                                     std::to_string(MAP_BENCH_SCALE),
                                     "-t",
                                     QUON_BENCH_TILESET,
                                     "-q"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        const double floor = status_kib("VmRSS");
        // fork, not posix_spawn: a child sharing this process's memory until exec would be
        // charged with this process's peak instead of its size.
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("cannot fork");
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage = {};
        while (wait4(pid, &status, 0, &usage) < 0) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("quon-world map failed");
        state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
        state.counters["rss_floor_kib"] = floor;
    }
}
BENCHMARK(BM_MapPeakRss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
