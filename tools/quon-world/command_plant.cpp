// quon-world plant [--] X Y [WORLD_DIR]
#include "command.h"
#include "help_parts.h"
#include "stop_signals.h"
#include "tile_edit.h"

namespace {

std::string plant_help() {
    // The std::string makes the joining possible: the literal and TILE_EDIT_HELP_BODY are both
    // plain char pointers.
    return std::string(
               "Put a tree, the tile Space plants in the game, at tile (X, Y). A tile that\n"
               "already holds a tree is left alone and nothing is written.\n") +
           TILE_EDIT_HELP_BODY + "\n" + WORLD_DIR_TEXT + HELP_OPTION_TEXT + TILE_EDIT_HELP_EXIT;
}

int run(const Args &args) {
    // This has to come before the edit, so that a stop signal cannot cut into the save it makes.
    hold_stop_signals();
    return run_tile_edit(TileEdit::PLANT, args.tile_x, args.tile_y, args.world_dir);
}

OwnPart start(const Places &) { return {.option = nullptr, .finish = nullptr, .run = run}; }

}  // namespace

// The row asks for a tile, and `run` relies on the coordinates having been parsed by then.
const Command PLANT_COMMAND = {
    .name = "plant",
    .usage = "[--] X Y [WORLD_DIR]",
    .summary = "plant a tree at tile X Y",
    .help = plant_help,
    .writes = "one chunk file",
    .takes_tile = true,
    .start = start,
};
