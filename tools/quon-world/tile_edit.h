// quon-world clear and plant: change one tile of a saved world, through the game's own
// reader and writer of chunk files, while holding the world's lock.
#pragma once

#include <cstdint>
#include <string>

#include "tiles/tile.h"
#include "world/coords.h"

enum class TileEdit {
    CLEAR,  // the tile the generator makes there
    PLANT,  // tree_tile
};

// The tile the edit puts at a place.
Tile edited_tile(TileEdit edit, const TilePlace &place);

// Changes tile (x, y) of the world, prints what it did and returns the exit status. With the
// stop signals held (stop_signals.h), one that arrives stops it before the save, or once the
// save has ended.
int run_tile_edit(TileEdit edit, std::int64_t x, std::int64_t y, const std::string &world_dir);
