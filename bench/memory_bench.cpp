// Peak resident memory while the player walks 200 chunks east, in a process of its own so that
// nothing else has raised the peak (scripts/run-bench.sh runs each walk alone). The same walk
// with every save failing, its chunks directory replaced by a file, must stay as flat: chunks
// that lose nothing when dropped are dropped. Linux only: reads /proc/self/status.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_raylib.h"
#include "player/movement.h"
#include "player/streaming.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "tiles/tile.h"
#include "world/disk/world_disk.h"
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
        const UnsavedSummary unsaved = unsaved_summary(world);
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

}  // namespace

BENCHMARK_MAIN();
