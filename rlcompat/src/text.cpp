// Text and the frame-rate counter. The glyphs live in one small texture built at start-up,
// and each glyph is one batched quad, so text costs no more than a few tiles.
#include "text.h"

#include <cstdio>
#include <vector>

#include "batch.h"
#include "font_glyphs.h"
#include "raylib.h"
#include "texture.h"
#include "timing.h"

namespace {

constexpr int ATLAS_COLUMNS = 16;
constexpr int CELL_WIDTH = 8;  // room for the widest glyph
constexpr int ATLAS_WIDTH = ATLAS_COLUMNS * CELL_WIDTH;
// The glyph count is rounded up to whole rows of cells: 95 glyphs, say, would give (95 + 15) / 16
// = 6 rows.
constexpr int ATLAS_HEIGHT =
    (FONT_GLYPH_COUNT + ATLAS_COLUMNS - 1) / ATLAS_COLUMNS * FONT_CELL_ROWS;
constexpr int BASE_SIZE = 10;
// How far each line after a "\n" starts below the one before, whatever the font size, until
// SetTextLineSpacing says otherwise (raylib 5.0's default).
constexpr int DEFAULT_LINE_SPACING = 15;

struct FontAtlas {
    unsigned texture;
    float cell_x[FONT_GLYPH_COUNT], cell_y[FONT_GLYPH_COUNT];
    bool blank[FONT_GLYPH_COUNT];
};

FontAtlas atlas;
int line_spacing = DEFAULT_LINE_SPACING;

// Text is looked up byte by byte, so a two-byte UTF-8 character takes two glyphs. The parameter is
// unsigned so that bytes above 127 do not turn into negative indices.
int glyph_index(unsigned char c) {
    if (c < FONT_FIRST_CHAR || c >= FONT_FIRST_CHAR + FONT_GLYPH_COUNT) c = '?';
    return c - FONT_FIRST_CHAR;
}

}  // namespace

void text_init() {
    std::vector<unsigned char> pixels(ATLAS_WIDTH * ATLAS_HEIGHT * 4, 0);
    for (int g = 0; g < FONT_GLYPH_COUNT; ++g) {
        const FontGlyph &glyph = FONT_GLYPHS[g];
        int x0 = (g % ATLAS_COLUMNS) * CELL_WIDTH, y0 = (g / ATLAS_COLUMNS) * FONT_CELL_ROWS;
        atlas.cell_x[g] = static_cast<float>(x0);
        atlas.cell_y[g] = static_cast<float>(y0);
        atlas.blank[g] = true;
        for (int row = 0; row < FONT_CELL_ROWS; ++row) {
            for (int col = 0; col < glyph.width; ++col) {
                // The leftmost column is the highest of the glyph's width bits: at width 5, column
                // 0 tests bit 4 and column 4 tests bit 0.
                if (!((glyph.rows[row] >> (glyph.width - 1 - col)) & 1)) continue;
                unsigned char *p = &pixels[((y0 + row) * ATLAS_WIDTH + x0 + col) * 4];
                // Set pixels are opaque white; the others keep the zero fill and stay transparent.
                p[0] = p[1] = p[2] = p[3] = 255;
                atlas.blank[g] = false;
            }
        }
    }
    atlas.texture = texture_upload(pixels.data(), ATLAS_WIDTH, ATLAS_HEIGHT, 4);
}

extern "C" {

void DrawText(const char *text, int posX, int posY, int fontSize, Color color) {
    // The texture id is 0 until text_init has run, so text drawn before that is dropped.
    if (text == nullptr || atlas.texture == 0) return;
    if (fontSize < BASE_SIZE) fontSize = BASE_SIZE;
    float scale = static_cast<float>(fontSize) / BASE_SIZE;
    // Integer division keeps the gap between glyphs a whole number of pixels: size 25 scales
    // glyphs by 2.5 but spaces them by 2.
    float spacing = static_cast<float>(fontSize / BASE_SIZE);
    float height = FONT_CELL_ROWS * scale;
    uint32_t packed = batch_pack(color);
    float x = static_cast<float>(posX), y = static_cast<float>(posY);
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; ++c) {
        if (*c == '\n') {
            x = static_cast<float>(posX);
            y += static_cast<float>(line_spacing);
            continue;
        }
        int g = glyph_index(*c);
        float width = FONT_GLYPHS[g].width;
        // A glyph without pixels, such as a space, records no quad, but x still moves on by its
        // width.
        if (!atlas.blank[g]) {
            batch_quad(atlas.texture, ATLAS_WIDTH, ATLAS_HEIGHT, x, y, width * scale, height,
                       atlas.cell_x[g], atlas.cell_y[g], width, FONT_CELL_ROWS, packed);
        }
        x += width * scale + spacing;
    }
}

void SetTextLineSpacing(int spacing) { line_spacing = spacing; }

void DrawFPS(int posX, int posY) {
    // The value holds between refreshes, so the counter does not by itself make each frame's
    // stream differ from the one on screen.
    int fps = timing_fps();
    Color color = LIME;
    // 14 is red, 15 to 29 orange, and 30 or more keeps lime.
    if (fps < 15) {
        color = RED;
    } else if (fps < 30) {
        color = ORANGE;
    }
    char text[32];
    // One digit is padded to two places (" 7 FPS"), and the buffer has room for any int.
    std::snprintf(text, sizeof text, "%2i FPS", fps);
    DrawText(text, posX, posY, 20, color);
}

}  // extern "C"
