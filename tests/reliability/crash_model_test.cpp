// A scripted play through the real store, stopped by a power cut at every file-system call in
// turn. For each cut the in-memory disk is crashed into several outcomes (losing all that was
// not fsynced, keeping all of it, and random mixes), and a fresh world is started over what is
// left. After every outcome:
// - every chunk file is whole: CHUNK_FILE_BYTES holding the coordinates of its name; a chunk whose
//   file is absent is generated anew;
// - the chunks directory holds chunk files and save temporaries only (no outcome may leave
//   anything to set aside as damaged), and after the restart, which sweeps temporaries under
//   the world's lock, chunk files only;
// - every tree whose set_tile returned before the cut is in the restarted world.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crash_fs.h"
#include "fake_raylib.h"
#include "game/game.h"
#include "player/movement.h"
#include "player/player.h"
#include "tiles/tileset.h"
#include "world/chunk_file.h"
#include "world/coords.h"
#include "world/paths.h"
#include "world/world.h"

namespace {

using crash_fs::CrashFs;

constexpr const char *CHUNKS_DIR = "data/worlds/test_world/chunks";
constexpr std::uint32_t RANDOM_OUTCOMES = 3;  // per cut, besides the two extremes
constexpr std::size_t MAX_CALLS = 2000;

// The play: plant, walk across chunk borders so that chunks are dropped and read back, plant
// again. Every step lands on a tile the generator leaves free.
std::vector<fake::FrameInput> script() {
    std::vector<fake::FrameInput> frames;
    const auto plant = [&] { frames.push_back({.down = {}, .pressed = {KEY_SPACE}}); };
    const auto walk = [&](int key, int steps) {
        for (int i = 0; i < steps; ++i)
            frames.push_back({.down = {key}, .pressed = {key}, .frame_time = 0.25f});
    };
    plant();          // on the start tile (10, 10), chunk (0, 0)
    walk(KEY_D, 30);  // to (40, 10), chunk (1, 0)
    plant();
    walk(KEY_W, 15);  // to (40, -5), chunk (1, -1)
    plant();
    walk(KEY_A, 43);  // to (-3, -5), chunk (-1, -1): chunk column 1 is dropped
    plant();
    walk(KEY_D, 42);  // to (39, -5), short of the tree at (40, -5): chunk (1, -1) is read back
    plant();
    walk(KEY_S, 15);  // to (39, 10): chunk (1, 0) is read back
    plant();
    return frames;
}

struct Played {
    std::vector<Vec2i> planted;  // trees whose set_tile returned
    bool finished = false;       // the play ran to its end without meeting the cut
    std::string output;          // what the game printed
};

// Start-up, the scripted frames (update, then the status line's lookup) and shutdown, against
// whatever disk is installed, until the disk cuts the run.
Played play(CrashFs &disk) {
    Played run;
    const crash_fs::Installed installed(disk);
    fake::reset();
    fake::state.script = script();
    world = World{};
    player = Player{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        startup();
        run.planted.push_back({400, 400});
        while (fake::state.frame < fake::state.script.size()) {
            update();
            const Vec2i tile = vec2_to_vec2i(get_player_grid_position(player));
            if (fake::current().pressed.contains(KEY_SPACE)) run.planted.push_back(tile);
            get_world_tile(world, tile.x, tile.y);
            ++fake::state.frame;
        }
        unload_tilemap();
        finish_world(world);
        world = World{};  // releases the lock: calls of the run too, which the cut may stop
    } catch (const crash_fs::Cut &) {
    }
    run.finished = !disk.cut;
    run.output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    world = World{};
    return run;
}

bool holds_tree(const Tile &tile) {
    std::uint8_t got[TILE_RECORD_BYTES];
    std::uint8_t want[TILE_RECORD_BYTES];
    encode_tile(tile, got);
    encode_tile(tree_tile, want);
    return std::memcmp(got, want, sizeof got) == 0;
}

// What is wrong with the chunks directory as the crash left it, if anything.
std::string check_crashed(const CrashFs &disk) {
    std::ostringstream problems;
    for (const std::string &name : crash_fs::names(disk, CHUNKS_DIR)) {
        const std::string path = join_path(CHUNKS_DIR, name);
        ChunkCoord named;
        if (is_temp_file_name(name)) continue;
        if (!parse_chunk_file_name(name, named)) {
            problems << name << ": neither a chunk file nor a save temporary; ";
            continue;
        }
        const auto bytes = crash_fs::contents(disk, path);
        if (!bytes || crash_fs::find(disk, path, false)->type != crash_fs::NodeType::FILE) {
            problems << name << ": not a regular file; ";
        } else if (bytes->size() != CHUNK_FILE_BYTES) {
            problems << name << ": " << bytes->size() << " bytes; ";
        } else {
            ChunkBytes image;
            std::memcpy(image.data(), bytes->data(), image.size());
            const Chunk chunk = decode_chunk(image);
            if (chunk.x != named.x || chunk.y != named.y)
                problems << name << ": holds chunk " << chunk.x << '_' << chunk.y << "; ";
        }
    }
    return problems.str();
}

// Starts a fresh world over the crashed disk and says what is missing or left over.
std::string check_restart(CrashFs &disk, const std::vector<Vec2i> &planted) {
    std::ostringstream problems;
    const crash_fs::Installed installed(disk);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ensure_data_dirs();
    World restarted = create_world(DEFAULT_WORLD_NAME);
    for (const Vec2i &t : planted)
        if (!holds_tree(get_world_tile(restarted, t.x, t.y)))
            problems << "tree at (" << t.x << ", " << t.y << ") lost; ";
    const std::string output =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    for (const std::string &name : crash_fs::names(disk, CHUNKS_DIR)) {
        ChunkCoord c;
        if (!parse_chunk_file_name(name, c)) problems << name << " left after the restart; ";
    }
    if (!problems.str().empty() && !output.empty()) problems << "the restart said: " << output;
    return problems.str();
}

struct Outcome {
    std::string name;
    crash_fs::Chooser choose;
};

std::vector<Outcome> outcomes(std::uint64_t cut) {
    std::vector<Outcome> list = {{"nothing unsynced kept", crash_fs::keep_nothing()},
                                 {"everything kept", crash_fs::keep_everything()}};
    for (std::uint32_t i = 0; i < RANDOM_OUTCOMES; ++i) {
        const std::uint32_t seed = static_cast<std::uint32_t>(cut) * RANDOM_OUTCOMES + i;
        list.push_back(
            {"random mix, seed " + std::to_string(seed), crash_fs::random_choices(seed)});
    }
    return list;
}

// Sets up each fresh disk before its run, e.g. with an injector.
using Prepare = std::function<void(CrashFs &)>;

// Runs the play whole, then cut at each of its calls in turn, and checks every outcome of every
// cut. Returns the calls of the whole run.
std::vector<crash_fs::Call> expect_every_cut_survived(const Prepare &prepare) {
    CrashFs whole = crash_fs::empty_fs();
    prepare(whole);
    const Played full = play(whole);
    const std::vector<crash_fs::Call> calls = whole.calls;
    EXPECT_TRUE(full.finished) << full.output;
    // Each cut replays up to its call: a play that makes many more calls than it should (saves
    // retried in a loop, say) would take minutes, so it fails here instead.
    EXPECT_LT(calls.size(), MAX_CALLS) << "the play made " << calls.size() << " calls";
    const std::vector<std::pair<std::int64_t, std::int64_t>> trees = {
        {400, 400}, {10, 10}, {40, 10}, {40, -5}, {-3, -5}, {39, -5}, {39, 10}};
    EXPECT_EQ(full.planted.size(), trees.size());
    for (std::size_t i = 0; i < std::min(trees.size(), full.planted.size()); ++i)
        EXPECT_EQ(std::make_pair(full.planted[i].x, full.planted[i].y), trees[i]) << i;
    // The chunks planted in were dropped and read back from their files.
    for (const char *name : {"/1_0.chunk", "/1_-1.chunk"}) {
        const auto read_back = [&](const crash_fs::Call &c) {
            return c.op == crash_fs::Op::OPEN && c.path.ends_with(name) && c.result >= 0 &&
                   (c.flags & O_ACCMODE) == O_RDONLY;
        };
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), read_back)) << name;
    }
    if (::testing::Test::HasFailure()) return calls;

    std::size_t checked = 0;
    std::size_t failed_cuts = 0;
    std::vector<std::string> examples;
    // Cut number calls.size() + 1 is never reached: the power goes after the game has quit.
    for (std::uint64_t cut = 1; cut <= calls.size() + 1; ++cut) {
        CrashFs disk = crash_fs::empty_fs();
        prepare(disk);
        disk.cut_at = cut;
        const Played run = play(disk);
        if (run.finished != (cut > calls.size())) {
            ADD_FAILURE() << "the play is not the same every time (cut " << cut << ")";
            return calls;
        }
        bool failed = false;
        for (const Outcome &outcome : outcomes(cut)) {
            CrashFs crashed = crash_fs::crash(disk, outcome.choose);
            std::string problems = check_crashed(crashed);
            if (problems.empty()) problems = check_restart(crashed, run.planted);
            ++checked;
            if (problems.empty()) continue;
            failed = true;
            if (examples.size() < 5) {
                const std::string at =
                    cut <= calls.size() ? crash_fs::describe(calls[cut - 1]) : "after quit";
                examples.push_back("cut before " + at + ", " + outcome.name + ": " + problems);
            }
        }
        if (failed) ++failed_cuts;
    }
    std::cout << calls.size() + 1 << " cuts, " << checked << " outcomes checked, " << failed_cuts
              << " cuts failed\n";
    EXPECT_EQ(failed_cuts, 0u);
    for (const std::string &example : examples) ADD_FAILURE() << example;
    return calls;
}

// Fails with ENOSPC every write to a save's temporary file whose chunk file is there, whole,
// so that the save goes over the old file in place.
crash_fs::Injector no_space_beside(const CrashFs &disk) {
    return [&disk](const crash_fs::Call &call) {
        const std::size_t slash = call.path.rfind("/.");
        const std::size_t end = call.path.find(".chunk.", slash);
        if (call.op != crash_fs::Op::WRITE || slash == std::string::npos ||
            end == std::string::npos || !call.path.ends_with(".tmp"))
            return 0;
        const std::string chunk =
            call.path.substr(0, slash + 1) + call.path.substr(slash + 2, end + 6 - (slash + 2));
        const crash_fs::Node *old = crash_fs::find(disk, chunk, false);
        const bool whole = old != nullptr && old->type == crash_fs::NodeType::FILE &&
                           old->data.size() >= CHUNK_FILE_BYTES;
        return whole ? ENOSPC : 0;
    };
}

TEST(CrashModel, EveryTreePlantedBeforeAPowerCutSurvivesIt) {
    expect_every_cut_survived([](CrashFs &) {});
}

// In place, a cut mid-write may leave a mix of old and new pages; each is a whole chunk.
TEST(CrashModel, TreesSavedInPlaceOnAFullDiskSurviveAPowerCut) {
    const std::vector<crash_fs::Call> calls =
        expect_every_cut_survived([](CrashFs &disk) { disk.inject = no_space_beside(disk); });
    const auto in_place = [](const crash_fs::Call &c) {
        return c.op == crash_fs::Op::WRITE && c.path.ends_with(".chunk") && c.result > 0;
    };
    EXPECT_GT(std::count_if(calls.begin(), calls.end(), in_place), 10);
}

}  // namespace
