#include "tiles/tileset.h"

#include "tiles/tile.h"

Texture2D tilemap_image = {};

void load_tilemap(const char *path) {
    // A missing or broken picture gives an empty texture that draws nothing; the game goes on.
    tilemap_image = LoadTexture(path);
}

void unload_tilemap() { UnloadTexture(tilemap_image); }

void draw_tile(Color tint, Vector2 atlas, Vector2 pos) {
    const float size = static_cast<float>(TILE_SIZE);
    const Rectangle source = {atlas.x * size, atlas.y * size, size, size};
    DrawTextureRec(tilemap_image, source, pos, tint);
}
