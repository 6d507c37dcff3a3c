// Quon game: walk an endless grid of chunks and plant trees; every change is saved at once.
#include "game/endings.h"
#include "game/game.h"
#include "tiles/tileset.h"
#include "world/disk/world_disk.h"
#include "world/world.h"

namespace {

// The world's part of the quit path: one more try at what is unsaved, and the report. Also
// run when the display is lost, so no window or GL call here.
bool finish_world() { return save_unsaved_at_quit(world); }

}  // namespace

int main() {
    install_endings(finish_world);
    startup();
    game_loop();
    unload_tilemap();
    return finish_world_once() ? 0 : 1;
}
