// The game without a window: start-up as the real game does it, then a seeded script of walks
// and plantings through the real update, as fast as it can go. Each tree is reported on fd 3
// as "tree X Y" only after set_tile has returned, so whatever kills the process, every line
// it got out names a tree that must be on disk.
//
//   quon-stress-driver --seed N [--start X Y] [--frames N]
//                      [--fsize-limit BYTES --fail-from F --fail-until G [--pause]]
//
// With --fsize-limit, saves fail (EFBIG) from frame F to frame G; at G the driver reports the
// chunks it holds, waits for a byte on stdin when --pause is given, then lifts the limit.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fake_raylib.h"
#include "game/game.h"
#include "player/movement.h"
#include "player/player.h"
#include "world/coords.h"
#include "world/disk/disk_testing.h"
#include "world/world.h"

namespace {

constexpr int REPORT_FD = 3;

struct Options {
    std::uint64_t seed = 1;
    bool have_start = false;
    std::int64_t start_x = 0;
    std::int64_t start_y = 0;
    long frames = -1;  // -1: until killed
    long fsize_limit = -1;
    long fail_from = 0;
    long fail_until = 0;
    bool pause = false;
};

[[noreturn]] void usage() {
    std::fputs(
        "usage: quon-stress-driver --seed N [--start X Y] [--frames N] [--fsize-limit BYTES "
        "--fail-from F --fail-until G [--pause]]\n",
        stderr);
    std::exit(2);
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> long long {
            if (++i >= argc) usage();
            return std::strtoll(argv[i], nullptr, 10);
        };
        if (a == "--seed") {
            o.seed = static_cast<std::uint64_t>(next());
        } else if (a == "--start") {
            o.have_start = true;
            o.start_x = next();
            o.start_y = next();
        } else if (a == "--frames") {
            o.frames = static_cast<long>(next());
        } else if (a == "--fsize-limit") {
            o.fsize_limit = static_cast<long>(next());
        } else if (a == "--fail-from") {
            o.fail_from = static_cast<long>(next());
        } else if (a == "--fail-until") {
            o.fail_until = static_cast<long>(next());
        } else if (a == "--pause") {
            o.pause = true;
        } else {
            usage();
        }
    }
    return o;
}

// One write per line: a pipe takes it whole or not at all, so a kill never leaves half a line.
void report(const std::string &line) {
    const std::string out = line + "\n";
    if (write(REPORT_FD, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        std::fputs("stress driver: cannot write report\n", stderr);
        std::_Exit(3);
    }
}

void report_chunks(const char *label) {
    for (const auto &[c, chunk] : world.chunks)
        report(std::string(label) + " loaded " + std::to_string(c.x) + " " + std::to_string(c.y));
    // Held by the disk layer until they are saved: in memory too.
    for (const ChunkCoord &c : disk_unsaved_chunks(*world.disk)) {
        report(std::string(label) + " held " + std::to_string(c.x) + " " + std::to_string(c.y));
        report(std::string(label) + " failed " + std::to_string(c.x) + " " + std::to_string(c.y));
    }
}

void set_file_size_limit(rlim_t soft) {
    rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = soft == RLIM_INFINITY ? lim.rlim_max : soft;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) {
        std::perror("setrlimit");
        std::exit(4);
    }
}

// Runs of held movement keys, mostly straight, sometimes diagonal or D and A together (a step
// there and back in one frame), with Space pressed now and then.
class Script {
  public:
    explicit Script(std::uint64_t seed) : rng_(seed) {}

    fake::FrameInput next() {
        if (left_ == 0) pick_segment();
        --left_;
        fake::FrameInput in;
        in.down = keys_;
        in.frame_time = 0.25f;  // longer than the step cooldown: a step every frame
        if (std::uniform_int_distribution<int>(0, 9)(rng_) < 3) in.pressed = {KEY_SPACE};
        return in;
    }

    std::int64_t start_coord() { return std::uniform_int_distribution<int>(-160, 160)(rng_); }

  private:
    void pick_segment() {
        static const std::set<int> choices[] = {
            {KEY_D},        {KEY_D},        {KEY_D},        {KEY_A},        {KEY_A},        {KEY_A},
            {KEY_W},        {KEY_W},        {KEY_W},        {KEY_S},        {KEY_S},        {KEY_S},
            {KEY_D, KEY_S}, {KEY_A, KEY_W}, {KEY_D, KEY_W}, {KEY_A, KEY_S}, {KEY_D, KEY_A}, {},
        };
        keys_ =
            choices[std::uniform_int_distribution<std::size_t>(0, std::size(choices) - 1)(rng_)];
        left_ = std::uniform_int_distribution<int>(1, 24)(rng_);
    }

    std::mt19937_64 rng_;
    std::set<int> keys_;
    int left_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    const Options opt = parse(argc, argv);
    Script script(opt.seed);
    const bool fails = opt.fsize_limit >= 0;
    if (fails) signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    auto start_failing = [&] {
        set_file_size_limit(static_cast<rlim_t>(opt.fsize_limit));
        report("saves-failing");
    };
    if (fails && opt.fail_from == 0) start_failing();

    startup();
    const std::int64_t sx = opt.have_start ? opt.start_x : script.start_coord();
    const std::int64_t sy = opt.have_start ? opt.start_y : script.start_coord();
    player.pos = vec2i_to_vec2(sx * TILE_SIZE, sy * TILE_SIZE);
    report("ready");

    bool lifted = false;
    bool passed_since_lift = false;
    for (long frame = 0; opt.frames < 0 || frame < opt.frames; ++frame) {
        if (fails && frame == opt.fail_from && frame > 0) start_failing();
        if (fails && frame == opt.fail_until) {
            report_chunks("before-lift");
            report("lifting");
            char c;
            if (opt.pause && read(0, &c, 1) != 1) return 5;
            set_file_size_limit(RLIM_INFINITY);
            report("lifted");
            lifted = true;
        }

        fake::state.script.assign(1, script.next());
        fake::state.frame = 0;
        fake::state.calls.clear();
        const Vector2 before = player.pos;
        update();
        if (fake::state.script[0].pressed.contains(KEY_SPACE)) {
            const Vec2i t = vec2_to_vec2i(get_player_grid_position(player));
            report("tree " + std::to_string(t.x) + " " + std::to_string(t.y));
        }
        // The status line's lookup, as every frame of the game makes it.
        const Vec2i t = vec2_to_vec2i(get_player_grid_position(player));
        (void)get_world_tile(world, t.x, t.y);

        const bool stepped = before.x != player.pos.x || before.y != player.pos.y;
        if (lifted && stepped && !passed_since_lift) {
            passed_since_lift = true;
            report("after-first-pass failed " +
                   std::to_string(disk_summary(*world.disk).unsaved_chunks));
        }
    }
    report_chunks("end");
    report("end failed " + std::to_string(disk_summary(*world.disk).unsaved_chunks));
    return 0;
}
