/*
 * Holds the one shared player record, zeroed before main runs.
 */
#include "player/player.h"

Player player;
