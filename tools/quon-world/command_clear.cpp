// quon-world clear [--] X Y [WORLD_DIR]
#include "command.h"
#include "help_parts.h"
#include "stop_signals.h"
#include "tile_edit.h"
#include "world/generator.h"

namespace {

std::string clear_help() {
    // The local position is taken from the generator's constant and used for both coordinates, so
    // the help moves with the generated tree.
    const std::string centre = std::to_string(GENERATED_TREE_LOCAL);
    return "Put back at tile (X, Y) the tile the game generated there: ground, or, at the\n"
           "centre of a chunk (local " +
           centre + "," + centre +
           "), the chunk's own tree, which clear therefore\n"
           "never removes. To free a player boxed in by trees, close the game and clear\n"
           "one of them. A tile that is already as generated is left alone and nothing is\n"
           "written.\n" +
           TILE_EDIT_HELP_BODY + "\n" + WORLD_DIR_TEXT + HELP_OPTION_TEXT + TILE_EDIT_HELP_EXIT;
}

// The signals are held before the edit begins, because the help promises that a stop never falls
// during a save. The status of run_tile_edit becomes the command's own.
int run(const Args &args) {
    hold_stop_signals();
    return run_tile_edit(TileEdit::CLEAR, args.tile_x, args.tile_y, args.world_dir);
}

OwnPart start(const Places &) { return {.option = nullptr, .finish = nullptr, .run = run}; }

}  // namespace

// With takes_tile set, X and Y come before WORLD_DIR and reach run as tile_x and tile_y; without
// it they would keep their default of 0.
const Command CLEAR_COMMAND = {
    .name = "clear",
    .usage = "[--] X Y [WORLD_DIR]",
    .summary = "put back the tile the world was generated with at tile X Y",
    .help = clear_help,
    .writes = "one chunk file",
    .takes_tile = true,
    .start = start,
};
