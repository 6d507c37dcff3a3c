// raylib.h: the part of the raylib 5.0 C API that Quon game uses, implemented by rlcompat.
// Names, field order and values follow raylib 5.0 so that the game also builds against a real
// raylib install. Nothing beyond what the game calls is declared here, besides the pixel
// formats LoadTexture reports and SetTextLineSpacing, which sets what DrawText's line breaks do.
#ifndef RAYLIB_H
#define RAYLIB_H

#include <stdbool.h>

#define RAYLIB_VERSION_MAJOR 5
#define RAYLIB_VERSION_MINOR 0
#define RAYLIB_VERSION "5.0"

#if defined(__cplusplus)
#define CLITERAL(type) type
#else
#define CLITERAL(type) (type)
#endif

typedef struct Vector2 {
    float x;
    float y;
} Vector2;

typedef struct Color {
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;
} Color;

typedef struct Rectangle {
    float x;
    float y;
    float width;
    float height;
} Rectangle;

typedef struct Texture {
    unsigned int id;
    int width;
    int height;
    int mipmaps;
    int format;
} Texture;

typedef Texture Texture2D;

typedef struct Camera2D {
    Vector2 offset;
    Vector2 target;
    float rotation;
    float zoom;
} Camera2D;

// Not formatted: clang-format would split each colour macro over two lines and fold the
// enums onto one; kept one colour and one member a line, easy to read against the API.
// clang-format off
#define BLACK CLITERAL(Color){0, 0, 0, 255}
#define WHITE CLITERAL(Color){255, 255, 255, 255}
#define RED CLITERAL(Color){230, 41, 55, 255}
#define YELLOW CLITERAL(Color){253, 249, 0, 255}
#define ORANGE CLITERAL(Color){255, 161, 0, 255}
#define LIME CLITERAL(Color){0, 158, 47, 255}
#define DARKBLUE CLITERAL(Color){0, 82, 172, 255}

typedef enum {
    FLAG_VSYNC_HINT = 0x00000040
} ConfigFlags;

typedef enum {
    KEY_NULL = 0,
    KEY_SPACE = 32,
    KEY_A = 65,
    KEY_D = 68,
    KEY_S = 83,
    KEY_W = 87,
    KEY_ESCAPE = 256
} KeyboardKey;

typedef enum {
    PIXELFORMAT_UNCOMPRESSED_GRAYSCALE = 1,
    PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA = 2,
    PIXELFORMAT_UNCOMPRESSED_R8G8B8 = 4,
    PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 = 7
} PixelFormat;
// clang-format on

#if defined(__cplusplus)
extern "C" {
#endif

// Window
void InitWindow(int width, int height, const char *title);
bool WindowShouldClose(void);
bool IsWindowResized(void);
int GetScreenWidth(void);
int GetScreenHeight(void);
void SetConfigFlags(unsigned int flags);

// Frame pacing
void SetTargetFPS(int fps);
float GetFrameTime(void);

// Drawing
void ClearBackground(Color color);
void BeginDrawing(void);
void EndDrawing(void);
void BeginMode2D(Camera2D camera);
void EndMode2D(void);
void DrawFPS(int posX, int posY);
void DrawText(const char *text, int posX, int posY, int fontSize, Color color);
void SetTextLineSpacing(int spacing);

// Textures
Texture2D LoadTexture(const char *fileName);
void UnloadTexture(Texture2D texture);
void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint);

// Keyboard
bool IsKeyDown(int key);
bool IsKeyPressed(int key);
void SetExitKey(int key);

#if defined(__cplusplus)
}
#endif

#endif  // RAYLIB_H
