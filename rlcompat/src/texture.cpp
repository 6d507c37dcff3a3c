// PNG textures and textured-rectangle drawing.
#include "texture.h"

#include <cmath>
#include <cstdio>

#include "batch.h"
#include "gl.h"
#include "opacity.h"
#include "present.h"
#include "raylib.h"
#include "stb_image.h"
#include "window.h"

namespace {

struct UploadFormat {
    GLint internal;
    GLenum format;
    GLint swizzle[4];
    int raylib_format;
};

// By channel count, 1 to 4.
const UploadFormat UPLOAD_FORMATS[4] = {
    {GL_R8, GL_RED, {GL_RED, GL_RED, GL_RED, GL_ONE}, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE},
    {GL_RG8, GL_RG, {GL_RED, GL_RED, GL_RED, GL_GREEN}, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA},
    {GL_RGB8, GL_RGB, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, PIXELFORMAT_UNCOMPRESSED_R8G8B8},
    {GL_RGBA8, GL_RGBA, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8},
};

}  // namespace

unsigned texture_upload(const unsigned char *pixels, int width, int height, int channels) {
    const UploadFormat &f = UPLOAD_FORMATS[channels - 1];
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, width, height, 0, f.format, GL_UNSIGNED_BYTE,
                 pixels);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // raylib's default: a source rectangle beyond the texture tiles it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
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
    // The picture's own channels: the texture reports the format the file has.
    unsigned char *pixels = stbi_load(path, &width, &height, &channels, 0);
    if (pixels == nullptr) {
        std::fprintf(stderr, "WARNING: TEXTURE: [%s] failed to load: %s\n", path,
                     stbi_failure_reason());
        return texture;
    }
    texture.id = texture_upload(pixels, width, height, channels);
    opacity_register(texture.id, pixels, width, height, channels);
    stbi_image_free(pixels);
    texture.width = width;
    texture.height = height;
    texture.mipmaps = 1;
    texture.format = UPLOAD_FORMATS[channels - 1].raylib_format;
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

// A negative source width or height mirrors the same texels in place: the quad covers
// |width| x |height| from the position, and samples [x, x + |width|) from its far side.
void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint) {
    if (texture.id == 0) return;
    const float sx = source.width < 0 ? source.x - source.width : source.x;
    const float sy = source.height < 0 ? source.y - source.height : source.y;
    batch_quad(texture.id, texture.width, texture.height, position.x, position.y,
               std::fabs(source.width), std::fabs(source.height), sx, sy, source.width,
               source.height, batch_pack(tint));
}

}  // extern "C"
