// Quon game: walk an endless grid of chunks and plant trees; every change is saved at once.
#include <csignal>

#include "game/game.h"

int main() {
    // A file-size limit then makes a save fail with EFBIG instead of killing the game.
    std::signal(SIGXFSZ, SIG_IGN);
    startup();
    game_loop();
    return shutdown() ? 0 : 1;
}
