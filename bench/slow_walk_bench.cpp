// Border waits on a slow or dead disk: the game loop (its own update() and draw_frame(),
// paced at 60 frames a second) from start-up on, the player holding D from the first frame
// and walking east at the game's pace (a step every 0.2 s) from the game's start tile across
// five chunk borders. Every chunk-file call, the reader's and the writer's, is 30, 150 or
// 400 ms slower; in a fourth walk the first read of chunk (3, 0)'s file never answers (until
// the walk ends), the other calls at the disk's speed, and the walk ends once the player has
// stood at a border for a few seconds. The writer and the reader on their threads, as in the
// game; every chunk of the walk has its file (a second run of the game).
//
// A border wait is a frame in which the held step was due but waited because its chunk was
// on its way. The first border may wait for start-up's reads; after it, read-ahead is to be
// ahead of the walk. With QUON_BENCH_LOG_DIR set, each walk writes there every chunk-file
// call and the walk's crossings, waits and long frames, with their times (walk-NAME.log).
//
// Counters: the frames' times; borders crossed; border waits up to the first crossing and
// after it, and the longest wait after it; when the first step and the first crossing came;
// start-up's time on the frame thread; the chunk-file calls the frame thread made; the tile
// column the walk ended on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_raylib.h"
#include "game/game.h"
#include "player/movement.h"
#include "player/player.h"
#include "player/streaming.h"
#include "support/bench_dir.h"
#include "support/bench_world.h"
#include "support/frame_times.h"
#include "support/slow_chunk_fs.h"
#include "tiles/tile.h"
#include "world/coords.h"
#include "world/disk/disk.h"
#include "world/disk/fs_seam.h"
#include "world/world.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double FRAME_SECONDS = 1.0 / 60.0;
constexpr std::int64_t START_X = 10;  // the game's own start tile
constexpr std::int64_t START_Y = 10;
constexpr int BORDERS = 5;
// The walk with the hung read ends after standing this long at a border; any walk ends after
// the longest.
constexpr double STAND_SECONDS = 3;
constexpr double LONGEST_WALK_SECONDS = 90;
const std::string HUNG_FILE = "3_0.chunk";
// Frames longer than this are named in the log: longer than one wait of the frame's budget.
constexpr double LOGGED_FRAME_SECONDS = 0.005;

struct WalkCase {
    const char *name;
    long delay_ms;
    bool hang;
};

// The chunk files of every chunk the walk brings into memory or reads ahead, and of start-up's
// tree.
void make_chunk_files() {
    World made = make_bench_world();
    for (std::int64_t x = -3; x <= 9; ++x)
        for (std::int64_t y = -3; y <= 3; ++y) get_chunk(made, x, y);
    get_chunk(made, 12, 12);
    finish_world(made);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

ChunkCoord player_chunk() { return world_pos_to_chunk_pos(get_player_grid_position(player)); }

// Start-up's world part, as startup() does it, the player on the game's start tile.
void start_game() {
    world = make_bench_world();
    player = player_at_tile(START_X, START_Y);
    player.camera.offset = {SCREEN_WIDTH / 2.0f, SCREEN_HEIGHT / 2.0f};
    player_read_ahead_at_start(player, world);
    set_tile(world, tree_tile, 400, 400);
    save_world(world);
}

struct WalkFigures {
    std::vector<double> frames;
    int borders = 0;
    int start_waits = 0;   // up to the first crossing
    int border_waits = 0;  // after it
    double longest_wait = 0;
    double first_step = -1, first_border = -1;
    double startup = 0;
    std::int64_t end_x = 0;
    std::vector<std::pair<double, std::string>> events;  // for the log
};

// The walk's frames, as game_loop plays them, until the last border or a wait that does not end.
void walk_frames(WalkFigures &w, bool hang) {
    const Clock::time_point begin = Clock::now();
    Clock::time_point wait_began{};
    bool waiting = false;
    for (;;) {
        const Clock::time_point start = Clock::now();
        const ChunkCoord before = player_chunk();
        const Vector2 pos = player.pos;
        // The double's record of draws would grow by thousands a frame.
        fake::state.textures.clear();
        fake::state.calls.clear();
        fake::state.texts.clear();
        fake::state.cameras.clear();
        update();
        const Clock::time_point updated = Clock::now();
        draw_frame();
        const Clock::time_point end = Clock::now();
        w.frames.push_back(std::chrono::duration<double>(end - start).count());
        const double at = std::chrono::duration<double>(start - begin).count();
        if (w.frames.back() > LOGGED_FRAME_SECONDS)
            w.events.emplace_back(chunk_call_log_now(),
                                  "frame " + std::to_string(w.frames.size() - 1) + " took " +
                                      std::to_string(w.frames.back() * 1e3) + " ms (update " +
                                      std::to_string(ms_between(start, updated)) + " ms)");

        const bool stepped = player.pos.x != pos.x || player.pos.y != pos.y;
        const Vec2i tile = vec2_to_vec2i(get_player_grid_position(player));
        if (stepped && w.first_step < 0) w.first_step = at;
        if (waiting && stepped) {
            waiting = false;
            const double waited = std::chrono::duration<double>(start - wait_began).count();
            if (w.borders > 0) w.longest_wait = std::max(w.longest_wait, waited);
            w.events.emplace_back(chunk_call_log_now(),
                                  "frame: stepped to x = " + std::to_string(tile.x) + " after " +
                                      std::to_string(waited * 1e3) + " ms waiting");
        }
        if (!(player_chunk() == before)) {
            ++w.borders;
            if (w.first_border < 0) w.first_border = at;
            w.events.emplace_back(chunk_call_log_now(),
                                  "frame: border " + std::to_string(w.borders) +
                                      " crossed, into chunk " + std::to_string(player_chunk().x));
        }
        // The held step was due and its chunk is on its way.
        const ChunkCoord target = world_pos_to_chunk_pos(
            Vector2{static_cast<float>(tile.x + 1), static_cast<float>(tile.y)});
        if (!stepped && player.move_timer <= 0 && world_waits_for(world, target)) {
            ++(w.borders > 0 ? w.border_waits : w.start_waits);
            if (!waiting) {
                waiting = true;
                wait_began = start;
                w.events.emplace_back(chunk_call_log_now(),
                                      "frame: step to x = " + std::to_string(tile.x + 1) +
                                          " waits for chunk " + std::to_string(target.x) + "_" +
                                          std::to_string(target.y));
            }
        }
        w.end_x = tile.x;
        const double stood = waiting ? std::chrono::duration<double>(end - wait_began).count() : 0;
        if (w.borders >= BORDERS || (hang && stood >= STAND_SECONDS) ||
            std::chrono::duration<double>(end - begin).count() >= LONGEST_WALK_SECONDS) {
            // A wait still under way counts as far as it went.
            if (w.borders > 0) w.longest_wait = std::max(w.longest_wait, stood);
            return;
        }
        // The rest of the frame, as the display's refresh paces the game.
        const double seconds = w.frames.back();
        if (seconds < FRAME_SECONDS)
            std::this_thread::sleep_for(std::chrono::duration<double>(FRAME_SECONDS - seconds));
    }
}

// QUON_BENCH_LOG_DIR as an absolute path (a walk runs in a directory of its own), or empty.
std::string log_dir() {
    const char *dir = std::getenv("QUON_BENCH_LOG_DIR");
    if (dir == nullptr || *dir == '\0') return "";
    return std::filesystem::absolute(dir).string();
}

// Every chunk-file call and the walk's events, by time.
void write_log(const std::string &dir, const WalkCase &c, const WalkFigures &w) {
    if (dir.empty()) return;
    std::vector<std::pair<double, std::string>> lines = w.events;
    for (const ChunkCall &call : chunk_call_log()) {
        const std::string who =
            call.thread == 0 ? "frame" : "thread " + std::to_string(call.thread);
        char text[160];
        std::snprintf(text, sizeof text, "%s: %s %s (%.0f ms)", who.c_str(), call.call.c_str(),
                      call.name.c_str(), (call.end - call.begin) * 1e3);
        lines.emplace_back(call.begin, text);
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::ofstream out(dir + "/walk-" + c.name + ".log");
    out << "# " << c.name << ": times in seconds from start-up; thread N is the reader or the "
        << "writer (the reader opens X_Y.chunk, the writer .X_Y.chunk.PID.tmp)\n";
    for (const auto &[t, text] : lines) {
        char at[32];
        std::snprintf(at, sizeof at, "%8.3f  ", t);
        out << at << text << '\n';
    }
}

void walk(benchmark::State &state, const WalkCase &c) {
    WalkFigures w;
    const std::string logs = log_dir();
    for (auto _ : state) {
        BenchDir dir;
        make_chunk_files();

        set_chunk_call_delay(std::chrono::milliseconds(c.delay_ms));
        if (c.hang) hang_first_read_of(HUNG_FILE);
        count_chunk_calls_of(std::this_thread::get_id());
        start_chunk_call_log();
        fs = slow_chunk_seam();
        set_writer_mode(WriterMode::THREAD);
        set_read_ahead_mode(ReadAheadMode::THREAD);
        w = WalkFigures{};
        const Clock::time_point startup = Clock::now();
        start_game();
        w.startup = std::chrono::duration<double>(Clock::now() - startup).count();
        fake::reset();
        fake::state.script.assign(static_cast<std::size_t>(LONGEST_WALK_SECONDS * 60) + 60,
                                  fake::FrameInput{.down = {KEY_D}, .pressed = {}});
        walk_frames(w, c.hang);
        state.SetIterationTime(std::accumulate(w.frames.begin(), w.frames.end(), 0.0));
        state.counters["frame_thread_calls"] = counted_chunk_calls();
        write_log(logs, c, w);

        // Not timed: the disk heals and the writer catches up.
        set_chunk_call_delay(std::chrono::milliseconds(0));
        release_hung_read();
        finish_world(world);
        world = World{};
        set_read_ahead_mode(ReadAheadMode::OFF);
        set_writer_mode(WriterMode::ON_COMMIT);
        fs = real_fs();
    }
    count_frame_times(state, w.frames);
    state.counters["borders"] = w.borders;
    state.counters["start_waits"] = w.start_waits;
    state.counters["border_waits"] = w.border_waits;
    state.counters["longest_wait_ms"] = w.longest_wait * 1e3;
    state.counters["first_step_s"] = w.first_step;
    state.counters["first_border_s"] = w.first_border;
    state.counters["startup_ms"] = w.startup * 1e3;
    state.counters["end_x"] = static_cast<double>(w.end_x);
}

const WalkCase PLUS_30{"plus30ms", 30, false};
const WalkCase PLUS_150{"plus150ms", 150, false};
const WalkCase PLUS_400{"plus400ms", 400, false};
const WalkCase HUNG{"hung_read", 0, true};

void BM_SlowWalkPlus30ms(benchmark::State &state) { walk(state, PLUS_30); }
void BM_SlowWalkPlus150ms(benchmark::State &state) { walk(state, PLUS_150); }
void BM_SlowWalkPlus400ms(benchmark::State &state) { walk(state, PLUS_400); }
void BM_SlowWalkHungRead(benchmark::State &state) { walk(state, HUNG); }

// One walk each: a walk is half a minute of frames, and its figures are its worst frames.
BENCHMARK(BM_SlowWalkPlus30ms)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowWalkPlus150ms)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowWalkPlus400ms)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowWalkHungRead)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
