// The one tileset texture and drawing of one of its cells.
#pragma once

#include "raylib.h"

inline constexpr const char *TILESET_PATH = "assets/tiles.png";

extern Texture2D tilemap_image;

void load_tilemap();
void unload_tilemap();

// Draws tileset cell (atlas.x, atlas.y) with its top-left corner at pos, in the current
// drawing coordinates.
void draw_tile(Color tint, Vector2 atlas, Vector2 pos);
