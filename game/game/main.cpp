// Quon game: walk an endless grid of chunks and plant trees; every change is saved at once.
#include "game/game.h"

int main() {
    startup();
    game_loop();
    shutdown();
    return 0;
}
