// Walks a fresh world through the game's own start-up, update and drawing, on the test
// double of the platform, and leaves its chunk files under DIR/data/worlds/test_world: the
// word QUON planted in trees near the start, then a walk down to the start-up tree at
// (400, 400) with a tree every ten steps. The README's map picture is drawn from it.
//
// Usage: quon_world_demo DIR
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_raylib.h"
#include "game/game.h"
#include "player/player.h"
#include "raylib.h"
#include "tiles/tileset.h"
#include "world/world.h"

namespace {

// 5 x 7 letters; every '#' becomes 2 x 2 trees.
const std::vector<std::vector<std::string>> LETTERS = {
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},
};
constexpr int TEXT_LEFT = 3;
constexpr int TEXT_TOP = 1;
constexpr int SWEEP_LEFT = 1;
constexpr int SWEEP_RIGHT = 50;

bool is_letter_tile(int x, int y) {
    const int row = (y - TEXT_TOP) / 2;
    if (y < TEXT_TOP || row >= 7 || x < TEXT_LEFT) return false;
    const int col = (x - TEXT_LEFT) / 2;
    const int letter = col / 6, in_letter = col % 6;
    if (letter >= static_cast<int>(LETTERS.size()) || in_letter >= 5) return false;
    return LETTERS[letter][row][in_letter] == '#';
}

int tile_x() { return static_cast<int>(player.pos.x) / 16; }
int tile_y() { return static_cast<int>(player.pos.y) / 16; }

// One frame: hold the key (0 for none), maybe press Space, long enough for one step.
void frame(int key, bool plant) {
    fake::FrameInput &in = fake::current();
    in = fake::FrameInput{};
    if (key != 0) in.down = {key};
    if (plant) in.pressed = {KEY_SPACE};
    in.frame_time = 0.25f;
    update();
    draw_frame();
    fake::state.textures.clear();
    fake::state.texts.clear();
    fake::state.calls.clear();
}

bool walk_to(int x, int y) {
    while (tile_x() != x || tile_y() != y) {
        const int before_x = tile_x(), before_y = tile_y();
        frame(tile_x() < x ? KEY_D : tile_x() > x ? KEY_A : tile_y() < y ? KEY_S : KEY_W, false);
        if (tile_x() == before_x && tile_y() == before_y) return false;  // blocked
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: quon_world_demo DIR (an existing directory)\n");
        return 2;
    }
    fake::reset();
    fake::state.close_after_script = false;
    startup();

    // Row by row, each tile once, so no planted tree is ever in the way.
    bool ok = walk_to(SWEEP_LEFT, TEXT_TOP);
    for (int y = TEXT_TOP; ok && y < TEXT_TOP + 14; ++y) {
        const bool east = (y - TEXT_TOP) % 2 == 0;
        ok = walk_to(east ? SWEEP_LEFT : SWEEP_RIGHT, y);
        for (int i = 0; ok && i <= SWEEP_RIGHT - SWEEP_LEFT; ++i) {
            const int x = east ? SWEEP_LEFT + i : SWEEP_RIGHT - i;
            ok = walk_to(x, y);
            if (ok && is_letter_tile(x, y)) frame(0, true);
        }
    }

    // A staircase with x - y of 23 or 24, which never meets a generated tree (x = y mod 32).
    ok = ok && walk_to(SWEEP_LEFT, 17) && walk_to(40, 17);
    for (int step = 0; ok && tile_x() < 400; ++step) {
        ok = walk_to(tile_x() + (step % 2 == 0 ? 1 : 0), tile_y() + (step % 2 == 0 ? 0 : 1));
        if (ok && step % 10 == 9) frame(0, true);
    }
    unload_tilemap();
    finish_world(world);
    if (!ok) {
        std::fprintf(stderr, "quon_world_demo: blocked at tile (%d, %d)\n", tile_x(), tile_y());
        return 1;
    }
    return 0;
}
