// The one tileset texture and drawing of one of its cells.
#pragma once

#include "raylib.h"

// The tilemap picture, the one texture every tile and the player are drawn from.
inline constexpr const char *TILEMAP_PATH = "assets/tiles.png";

extern Texture2D tilemap_image;

// `path` is TILEMAP_PATH in the project root; an installed game passes its own (world/places.h).
void load_tilemap(const char *path = TILEMAP_PATH);
void unload_tilemap();

// Draws tileset cell (atlas.x, atlas.y) with its top-left corner at pos, in the current
// drawing coordinates.
void draw_tile(Color tint, Vector2 atlas, Vector2 pos);
