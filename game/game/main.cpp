// Quon game: walk an endless grid of chunks and plant trees; every change is saved at once.
#include "game/endings.h"
#include "game/game.h"
#include "log/messages.h"
#include "tiles/tileset.h"
#include "world/disk/disk.h"
#include "world/world.h"

int main() {
    // First: from here on no line for stderr waits for it to be read.
    start_messages();
    install_endings(game_world_ending());
    // Saves are made durable on a thread beside the frame loop: no frame waits for the disk.
    set_writer_mode(WriterMode::THREAD);
    startup();
    const int status = game_loop();
    unload_tilemap();
    return end_process(status);
}
