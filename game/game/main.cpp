// Quon game: walk an endless grid of chunks and plant trees; every change is saved at once.
#include <csignal>

#include "game/game.h"
#include "world/disk/disk.h"

int main() {
    // A file-size limit then makes a save fail with EFBIG instead of killing the game.
    std::signal(SIGXFSZ, SIG_IGN);
    // Saves are made durable on a thread beside the frame loop: no frame waits for the disk.
    set_writer_mode(WriterMode::THREAD);
    startup();
    game_loop();
    return finish_game() ? 0 : 1;
}
