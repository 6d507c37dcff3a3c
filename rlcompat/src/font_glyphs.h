// The built-in pixel font's glyph bitmaps.
#pragma once

constexpr int FONT_FIRST_CHAR = 32;
constexpr int FONT_GLYPH_COUNT = 95;
constexpr int FONT_CELL_ROWS = 10;
constexpr int FONT_MAX_WIDTH = 5;

struct FontGlyph {
    unsigned char width;                 // columns, which is also the advance before spacing
    unsigned char rows[FONT_CELL_ROWS];  // top row first
};

extern const FontGlyph FONT_GLYPHS[FONT_GLYPH_COUNT];
