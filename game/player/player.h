// The player record and its interaction mode.
#pragma once

#include <cstdint>

#include "raylib.h"

enum InteractMode : std::int64_t {
    INTERACT = 0,
    ATTACK = 1,
};

struct Player {
    Vector2 pos;       // top-left pixel of the player's tile; always whole multiples of 16
    float move_timer;  // seconds before the next step is allowed
    InteractMode mode;
    Camera2D camera;
};

extern Player player;
