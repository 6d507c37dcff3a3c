/*
 * Draws the test pictures and checks what came out of the renderer. write_cell_fixture() makes the
 * source image, the two draw functions put its centre cell on screen through a zoom 3 camera, and
 * the checkers read the captured pixels back through Pixels::at(). The numbers in
 * check_camera_scene() follow from the camera in draw_camera_scene(), so the two have to change
 * together.
 */
#include "scene.h"

#include <cstdio>

#include "stb_image_write.h"

bool write_png(const std::string &path, int width, int height,
               const std::vector<unsigned char> &rgba) {
    return write_png_channels(path, width, height, 4, rgba);
}

bool write_png_channels(const std::string &path, int width, int height, int channels,
                        const std::vector<unsigned char> &pixels) {
    // The last argument is the row stride: rows are packed without padding, so an RGBA row of 48
    // texels takes 192 bytes. stb returns 0 on failure.
    return stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels) !=
           0;
}

// Returns the path of the written file, or an empty string when writing failed.
std::string write_cell_fixture(const std::string &dir) {
    std::vector<unsigned char> rgba(48 * 48 * 4);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            bool centre = x >= 16 && x < 32 && y >= 16 && y < 32;
            Color c = centre ? WHITE : Color{0, 255, 0, 255};
            if (x == 16 && y == 16) c = Color{255, 0, 0, 255};
            if (x == 31 && y == 31) c = Color{0, 0, 255, 255};
            // Rows run from the top, four bytes a texel: texel (16, 16) starts at byte (16 * 48 +
            // 16) * 4 = 3136.
            unsigned char *p = &rgba[(y * 48 + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    std::string path = dir + "/cells.png";
    return write_png(path, 48, 48, rgba) ? path : std::string();
}

void draw_camera_scene(Texture2D cells) {
    ClearBackground(BLACK);
    Camera2D camera = {{640, 360}, {168, 168}, 0, 3};
    BeginMode2D(camera);
    DrawTextureRec(cells, Rectangle{16, 16, 16, 16}, Vector2{160, 160}, WHITE);
    EndMode2D();
}

void draw_tile_field(Texture2D cells, int screen_width, int screen_height) {
    ClearBackground(BLACK);
    Camera2D camera = {{screen_width / 2.0f, screen_height / 2.0f}, {168, 168}, 0, 3};
    BeginMode2D(camera);
    // Tiles -38 to 57 cover world -608 to 928 on both axes, while a 1280 pixel wide window shows
    // about 427 world units.
    for (int ty = -38; ty < 58; ++ty) {
        for (int tx = -38; tx < 58; ++tx) {
            DrawTextureRec(cells, Rectangle{16, 16, 16, 16}, Vector2{tx * 16.0f, ty * 16.0f},
                           WHITE);
        }
    }
    EndMode2D();
}

namespace {

// Alpha is left out of the comparison.
bool same_rgb(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void expect(std::vector<std::string> &problems, const Pixels &s, int x, int y, Color want,
            const char *what) {
    Color got = s.at(x, y);
    if (same_rgb(got, want)) return;
    char line[160];
    std::snprintf(line, sizeof line, "%s: pixel (%d, %d) is (%d, %d, %d), want (%d, %d, %d)", what,
                  x, y, got.r, got.g, got.b, want.r, want.g, want.b);
    problems.push_back(line);
}

}  // namespace

// The caller keeps width and height within the capture, since at() does not check its indices.
int pixels_off_the_cell(const Pixels &s, int width, int height) {
    int off = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Color c = s.at(x, y);
            bool cell = same_rgb(c, WHITE) || same_rgb(c, Color{255, 0, 0, 255}) ||
                        same_rgb(c, Color{0, 0, 255, 255});
            off += !cell;
        }
    }
    return off;
}

std::vector<std::string> check_camera_scene(const Pixels &s) {
    std::vector<std::string> problems;
    if (s.width < 1280 || s.height < 720) {
        problems.push_back("capture smaller than 1280x720");
        return problems;
    }
    // World 160 lands at (160 - 168) * 3 + 640 = 616 across and at 336 down; 16 texels at zoom 3
    // make 48 pixels, so the last ones are 663 and 383.
    const int left = 616, top = 336, right = 663, bottom = 383;  // inclusive
    // The ring one pixel wide around the tile must be black, which catches a tile drawn too large
    // or shifted.
    for (int y = top - 1; y <= bottom + 1; ++y) {
        for (int x = left - 1; x <= right + 1; ++x) {
            bool inside = x >= left && x <= right && y >= top && y <= bottom;
            Color want = inside ? WHITE : BLACK;
            // Texel (0, 0) of the cell covers 3x3 screen pixels, and so does texel (15, 15).
            if (x <= left + 2 && y <= top + 2 && inside) want = Color{255, 0, 0, 255};
            if (x >= right - 2 && y >= bottom - 2 && inside) want = Color{0, 0, 255, 255};
            expect(problems, s, x, y, want, inside ? "inside the tile" : "just outside the tile");
        }
    }
    return problems;
}
