// Drawing of every loaded chunk.
#pragma once

#include "world/world.h"

// Draws each tile of each loaded chunk whose kind is drawn (all but NOTHING), placed by the
// chunk's key.
// Only reads the world.
void draw_world(World &world);
