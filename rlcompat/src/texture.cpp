// PNG textures and textured-rectangle drawing.
#include "texture.h"

#include <cstdio>

#include "batch.h"
#include "gl.h"
#include "opacity.h"
#include "present.h"
#include "raylib.h"
#include "stb_image.h"
#include "window.h"

unsigned texture_upload(const unsigned char *rgba, int width, int height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // A new texture may take the id of one on screen.
    present_invalidate();
    return id;
}

extern "C" {

Texture2D LoadTexture(const char *fileName) {
    Texture2D texture = {};
    const char *path = fileName ? fileName : "";
    if (g_window.handle == nullptr) {
        std::fprintf(stderr, "WARNING: TEXTURE: [%s] not loaded: no window is open\n", path);
        return texture;
    }
    int width = 0, height = 0, channels = 0;
    unsigned char *pixels = stbi_load(path, &width, &height, &channels, 4);
    if (pixels == nullptr) {
        std::fprintf(stderr, "WARNING: TEXTURE: [%s] failed to load: %s\n", path,
                     stbi_failure_reason());
        return texture;
    }
    texture.id = texture_upload(pixels, width, height);
    opacity_register(texture.id, pixels, width, height);
    stbi_image_free(pixels);
    texture.width = width;
    texture.height = height;
    texture.mipmaps = 1;
    texture.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return texture;
}

void UnloadTexture(Texture2D texture) {
    if (texture.id == 0) return;
    batch_release_texture(texture.id);
    opacity_forget(texture.id);
    GLuint id = texture.id;
    glDeleteTextures(1, &id);
    present_invalidate();
}

void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint) {
    if (texture.id == 0) return;
    batch_quad(texture.id, texture.width, texture.height, position.x, position.y, source.width,
               source.height, source.x, source.y, source.width, source.height, batch_pack(tint));
}

}  // extern "C"
