// Quon game: walk an endless grid of chunks and plant trees; every change is saved at once.
#include "game/endings.h"
#include "game/game.h"
#include "tiles/tileset.h"
#include "world/disk/disk.h"
#include "world/world.h"

namespace {

// The world's part of the quit path: the writer finishes, what is unsaved gets one more try,
// and what is still lost is named. Also run when the display is lost, so no window or GL
// call here.
bool finish_saves() { return finish_world(world); }

}  // namespace

int main() {
    install_endings(finish_saves);
    // Saves are made durable on a thread beside the frame loop: no frame waits for the disk.
    set_writer_mode(WriterMode::THREAD);
    // And the chunks the player may need next are read on a thread of their own.
    set_read_ahead_mode(ReadAheadMode::THREAD);
    // The project root, or an installed game's own places (world/places.h).
    startup(find_places());
    game_loop();
    unload_tilemap();
    return finish_world_once() ? 0 : 1;
}
