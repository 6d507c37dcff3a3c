// Quon game: walk an endless grid of chunks and plant trees; every change is saved at once.
#include "game/endings.h"
#include "game/game.h"
#include "log/messages.h"
#include "log/standard_fds.h"
#include "tiles/tileset.h"
#include "world/disk/disk.h"
#include "world/world.h"

int main() {
    // Before anything opens a file or a connection: started with stderr or stdout closed, the
    // X connection would take its place and the messages would go into the X socket.
    hold_standard_fds();
    // From here on no line for stderr waits for it to be read.
    start_messages();
    install_endings(game_world_ending());
    // Saves are made durable on a thread beside the frame loop: no frame waits for the disk.
    set_writer_mode(WriterMode::THREAD);
    // And the chunks the player may need next are read on a thread of their own.
    set_read_ahead_mode(ReadAheadMode::THREAD);
    // The project root, or an installed game's own places (world/places.h).
    startup(find_places());
    const int status = game_loop();
    unload_tilemap();
    return end_process(status);
}
