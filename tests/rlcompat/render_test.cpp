// Window tests of the layer: draw a known scene, read the framebuffer back, check pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "cover.h"
#include "font_glyphs.h"
#include "raylib.h"
#include "rlcompat_debug.h"
#include "scene.h"
#include "timing.h"

namespace {

const char *TITLE = "rlcompat render test";
std::string fixture_dir;
std::string cells_path, quads_path, gradient_path;
float frame_time_before_first_frame = -1.0f;

// A 32x32 picture of four 16x16 quadrants: white, (200, 100, 50), white at half alpha, and
// fully transparent.
std::string write_quadrant_fixture(const std::string &dir) {
    std::vector<unsigned char> rgba(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            Color c = WHITE;
            if (x >= 16 && y < 16) c = Color{200, 100, 50, 255};
            if (x < 16 && y >= 16) c = Color{255, 255, 255, 128};
            if (x >= 16 && y >= 16) c = Color{0, 0, 0, 0};
            unsigned char *p = &rgba[(y * 32 + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    std::string path = dir + "/quadrants.png";
    return write_png(path, 32, 32, rgba) ? path : std::string();
}

// A 32x16 opaque picture whose every texel has its own colour: red from the column, green
// from the row.
Color gradient_texel(int x, int y) {
    return Color{static_cast<unsigned char>(x * 8 + 4), static_cast<unsigned char>(y * 16 + 8), 77,
                 255};
}

std::string write_gradient_fixture(const std::string &dir) {
    std::vector<unsigned char> rgba(32 * 16 * 4);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Color c = gradient_texel(x, y);
            unsigned char *p = &rgba[(y * 32 + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    std::string path = dir + "/gradient.png";
    return write_png(path, 32, 16, rgba) ? path : std::string();
}

class WindowEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/rlcompat-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fixture_dir = pattern;
        cells_path = write_cell_fixture(fixture_dir);
        quads_path = write_quadrant_fixture(fixture_dir);
        gradient_path = write_gradient_fixture(fixture_dir);
        ASSERT_FALSE(cells_path.empty());
        ASSERT_FALSE(quads_path.empty());
        ASSERT_FALSE(gradient_path.empty());
        InitWindow(1280, 720, TITLE);
        frame_time_before_first_frame = GetFrameTime();
    }
    void TearDown() override {
        std::string command = "rm -rf '" + fixture_dir + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove fixtures\n");
    }
};

// Runs one frame of draw() and returns the framebuffer as it stood before the swap.
Pixels capture(const std::function<void()> &draw) {
    Pixels p;
    p.width = GetScreenWidth();
    p.height = GetScreenHeight();
    p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
    BeginDrawing();
    draw();
    EXPECT_TRUE(rlc_debug_read_screen(p.rgba.data(), p.width, p.height));
    EndDrawing();
    return p;
}

bool same_rgb(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

::testing::AssertionResult rect_is(const Pixels &p, int x0, int y0, int x1, int y1, Color inside,
                                   Color outside) {
    // [x0, x1) x [y0, y1) has `inside`, the ring of pixels around it `outside`.
    for (int y = y0 - 1; y <= y1; ++y) {
        for (int x = x0 - 1; x <= x1; ++x) {
            if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
            bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            Color got = p.at(x, y), want = in ? inside : outside;
            if (!same_rgb(got, want)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is (" << int(got.r) << ", "
                       << int(got.g) << ", " << int(got.b) << "), want (" << int(want.r) << ", "
                       << int(want.g) << ", " << int(want.b) << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

int differing_pixels(const Pixels &a, const Pixels &b) {
    if (a.rgba.size() != b.rgba.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        n += !std::equal(&a.rgba[i], &a.rgba[i] + 3, &b.rgba[i]);
    }
    return n;
}

std::string capture_stderr(const std::function<void()> &body) {
    std::fflush(stderr);
    FILE *sink = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(sink), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

TEST(Frame, FrameTimeIsZeroBeforeTheFirstFrameEnds) {
    EXPECT_EQ(frame_time_before_first_frame, 0.0f);
}

TEST(Camera, GameTileCoversExactlyItsScreenPixels) {
    Texture2D cells = LoadTexture(cells_path.c_str());
    ASSERT_NE(cells.id, 0u);
    Pixels p = capture([&] { draw_camera_scene(cells); });
    for (const std::string &problem : check_camera_scene(p)) ADD_FAILURE() << problem;
    UnloadTexture(cells);
}

struct CameraCase {
    const char *name;
    Camera2D camera;
    Vector2 world;
    int x0, y0, x1, y1;  // expected screen rectangle, half-open
};

TEST(Camera, MapsWorldToScreen) {
    const CameraCase cases[] = {
        {"identity", {{0, 0}, {0, 0}, 0, 1}, {10, 20}, 10, 20, 26, 36},
        {"zoom 2 with offset", {{100, 50}, {0, 0}, 0, 2}, {10, 20}, 120, 90, 152, 122},
        // (world - target) * zoom spans (0..32, 0..32); turned 90 degrees it is (-32..0, 0..32).
        {"rotation 90", {{640, 360}, {100, 100}, 90, 2}, {100, 100}, 608, 360, 640, 392},
        {"negative world", {{640, 360}, {-1000, -2000}, 0, 3}, {-1016, -2000}, 592, 360, 640, 408},
    };
    Texture2D quads = LoadTexture(quads_path.c_str());
    ASSERT_NE(quads.id, 0u);
    for (const CameraCase &c : cases) {
        SCOPED_TRACE(c.name);
        Pixels p = capture([&] {
            ClearBackground(BLACK);
            BeginMode2D(c.camera);
            DrawTextureRec(quads, Rectangle{0, 0, 16, 16}, c.world, WHITE);
            EndMode2D();
        });
        EXPECT_TRUE(rect_is(p, c.x0, c.y0, c.x1, c.y1, WHITE, BLACK));
    }
    // After EndMode2D drawing is back in screen pixels.
    Pixels p = capture([&] {
        ClearBackground(BLACK);
        BeginMode2D(Camera2D{{300, 300}, {0, 0}, 45, 4});
        EndMode2D();
        DrawTextureRec(quads, Rectangle{0, 0, 16, 16}, Vector2{40, 30}, WHITE);
    });
    EXPECT_TRUE(rect_is(p, 40, 30, 56, 46, WHITE, BLACK));
    UnloadTexture(quads);
}

struct TintCase {
    const char *name;
    Rectangle source;  // one quadrant of the fixture
    Color texel, tint, background;
};

TEST(Texture, TintMultipliesEveryChannelAndAlphaBlends) {
    const Color half_white = {255, 255, 255, 128};
    const TintCase cases[] = {
        {"white texel takes the tint", {0, 0, 16, 16}, WHITE, {17, 87, 30, 255}, BLACK},
        {"coloured texel", {16, 0, 16, 16}, {200, 100, 50, 255}, {128, 255, 0, 255}, BLACK},
        {"tint alpha blends", {0, 0, 16, 16}, WHITE, {255, 0, 0, 128}, {0, 0, 200, 255}},
        {"texel alpha blends", {0, 16, 16, 16}, half_white, WHITE, BLACK},
        {"both alphas multiply", {0, 16, 16, 16}, half_white, half_white, {0, 0, 200, 255}},
        {"transparent texel", {16, 16, 16, 16}, {0, 0, 0, 0}, WHITE, {0, 0, 200, 255}},
    };
    Texture2D quads = LoadTexture(quads_path.c_str());
    ASSERT_NE(quads.id, 0u);
    for (const TintCase &c : cases) {
        SCOPED_TRACE(c.name);
        Pixels p = capture([&] {
            ClearBackground(c.background);
            DrawTextureRec(quads, c.source, Vector2{100, 100}, c.tint);
        });
        double alpha = c.texel.a / 255.0 * c.tint.a / 255.0;
        auto blend = [&](int texel, int tint, int background) {
            return texel / 255.0 * tint / 255.0 * 255.0 * alpha + background * (1.0 - alpha);
        };
        double want[3] = {blend(c.texel.r, c.tint.r, c.background.r),
                          blend(c.texel.g, c.tint.g, c.background.g),
                          blend(c.texel.b, c.tint.b, c.background.b)};
        for (int y : {100, 107, 115}) {
            for (int x : {100, 108, 115}) {
                Color got = p.at(x, y);
                EXPECT_NEAR(got.r, want[0], 1.0) << x << "," << y;
                EXPECT_NEAR(got.g, want[1], 1.0) << x << "," << y;
                EXPECT_NEAR(got.b, want[2], 1.0) << x << "," << y;
            }
        }
        EXPECT_TRUE(same_rgb(p.at(99, 100), c.background));
        EXPECT_TRUE(same_rgb(p.at(116, 115), c.background));
    }
    UnloadTexture(quads);
}

TEST(Texture, ZeroTextureDrawsNothing) {
    Texture2D none = {0, 16, 16, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    Pixels p = capture([&] {
        ClearBackground(DARKBLUE);
        BeginMode2D(Camera2D{{640, 360}, {168, 168}, 0, 3});
        DrawTextureRec(none, Rectangle{0, 0, 16, 16}, Vector2{160, 160}, WHITE);
        EndMode2D();
        DrawTextureRec(none, Rectangle{0, 0, 16, 16}, Vector2{0, 0}, WHITE);
    });
    EXPECT_EQ(rlc_debug_last_frame_draw_calls(), 0);
    EXPECT_TRUE(rect_is(p, 0, 0, p.width, p.height, DARKBLUE, DARKBLUE));
    UnloadTexture(none);  // releasing the empty texture is harmless
}

struct SourceCase {
    const char *name;
    Rectangle source;  // on the 32x16 gradient
    int zoom;          // of the camera, whose target and offset are the origin
};

// raylib's reading of a source rectangle: a negative width or height mirrors the texels
// [x, x + |width|) x [y, y + |height|) in place, drawn |width| x |height| from the position,
// and texels beyond the texture repeat it.
TEST(Texture, SourceRectanglesMirrorInPlaceAndRepeatTheTexture) {
    const SourceCase cases[] = {
        {"a plain source", {8, 4, 16, 8}, 1},
        {"a negative width mirrors left to right", {8, 4, -16, 8}, 1},
        {"a negative height mirrors top to bottom", {8, 4, 16, -8}, 1},
        {"both negative", {8, 4, -16, -8}, 1},
        {"the whole texture mirrored", {0, 0, -32, -16}, 1},
        {"past the right and bottom edges", {24, 10, 16, 12}, 1},
        {"before the left and top edges", {-8, -4, 16, 8}, 1},
        {"larger than the texture tiles it", {0, 0, 80, 40}, 1},
        {"mirrored across the edge", {28, 12, -12, -8}, 1},
        {"mirrored under a camera's zoom", {8, 4, -16, -8}, 3},
        {"repeated under a camera's zoom", {-4, 0, 40, 20}, 2},
    };
    Texture2D gradient = LoadTexture(gradient_path.c_str());
    ASSERT_NE(gradient.id, 0u);
    const Vector2 at = {20, 30};
    auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Rectangle &src = c.source;
        const int w = static_cast<int>(std::fabs(src.width)),
                  h = static_cast<int>(std::fabs(src.height));
        const int x0 = static_cast<int>(at.x) * c.zoom, y0 = static_cast<int>(at.y) * c.zoom;
        for (bool plain : {true, false}) {
            SCOPED_TRACE(plain ? "plain shader allowed" : "clamping shader");
            rlc_debug_set_plain_shader(plain);
            Pixels p = capture([&] {
                ClearBackground(BLACK);
                BeginMode2D(Camera2D{{0, 0}, {0, 0}, 0, static_cast<float>(c.zoom)});
                DrawTextureRec(gradient, src, at, WHITE);
                EndMode2D();
            });
            int wrong = 0;
            for (int y = y0 - 1; y <= y0 + h * c.zoom; ++y) {
                for (int x = x0 - 1; x <= x0 + w * c.zoom; ++x) {
                    const int i = (x - x0) / c.zoom, j = (y - y0) / c.zoom;
                    const bool inside = x >= x0 && y >= y0 && i < w && j < h;
                    Color want = BLACK;
                    if (inside) {
                        const int u = static_cast<int>(src.x) + (src.width < 0 ? w - 1 - i : i);
                        const int v = static_cast<int>(src.y) + (src.height < 0 ? h - 1 - j : j);
                        want = gradient_texel(wrap(u, 32), wrap(v, 16));
                    }
                    const Color got = p.at(x, y);
                    if (!same_rgb(got, want) && wrong++ < 3) {
                        ADD_FAILURE()
                            << "pixel (" << x << ", " << y << ") is (" << int(got.r) << ", "
                            << int(got.g) << ", " << int(got.b) << "), want (" << int(want.r)
                            << ", " << int(want.g) << ", " << int(want.b) << ")";
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    rlc_debug_set_plain_shader(true);
    UnloadTexture(gradient);
}

// An 8x8 picture in `channels` bytes a texel (gray levels, alpha down to 40 in places), and the
// same expanded to RGBA as a decoder would: gray to (g, g, g), no alpha to 255.
std::vector<unsigned char> format_picture(int channels, bool expand) {
    std::vector<unsigned char> out;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const unsigned char r = static_cast<unsigned char>(x * 32 + 7);
            const unsigned char g = static_cast<unsigned char>(y * 30 + 11);
            const unsigned char b = static_cast<unsigned char>((x + y) * 15);
            const bool gray = channels <= 2, alpha = channels == 2 || channels == 4;
            const unsigned char a =
                !alpha || (x + y) % 3 == 0 ? 255 : static_cast<unsigned char>(40 + x * 25);
            const unsigned char texel[4] = {r, gray ? r : g, gray ? r : b, a};
            if (expand) {
                out.insert(out.end(), texel, texel + 4);
            } else if (gray) {
                out.push_back(r);
                if (alpha) out.push_back(a);
            } else {
                out.insert(out.end(), texel, texel + channels);
            }
        }
    }
    return out;
}

// The texture keeps the PNG's own format, as raylib's pixel formats number them, and draws as
// the same picture in RGBA does.
TEST(Texture, KeepsThePngsOwnFormatAndDrawsTheSame) {
    const struct {
        int channels;
        int format;
    } cases[] = {
        {1, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE},
        {2, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA},
        {3, PIXELFORMAT_UNCOMPRESSED_R8G8B8},
        {4, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        const std::string own = fixture_dir + "/own" + std::to_string(c.channels) + ".png";
        const std::string rgba = fixture_dir + "/rgba" + std::to_string(c.channels) + ".png";
        ASSERT_TRUE(write_png_channels(own, 8, 8, c.channels, format_picture(c.channels, false)));
        ASSERT_TRUE(write_png(rgba, 8, 8, format_picture(c.channels, true)));
        Texture2D t = LoadTexture(own.c_str()), expanded = LoadTexture(rgba.c_str());
        ASSERT_NE(t.id, 0u);
        EXPECT_EQ(t.width, 8);
        EXPECT_EQ(t.height, 8);
        EXPECT_EQ(t.mipmaps, 1);
        EXPECT_EQ(t.format, c.format);
        EXPECT_EQ(expanded.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        // Over a colour, tinted, whole and through sources that are opaque where there is
        // no alpha (drawn without blending) and see-through where there is.
        auto draw = [](Texture2D texture) {
            return capture([&] {
                ClearBackground(DARKBLUE);
                BeginMode2D(Camera2D{{0, 0}, {0, 0}, 0, 4});
                DrawTextureRec(texture, Rectangle{0, 0, 8, 8}, Vector2{10, 10}, WHITE);
                DrawTextureRec(texture, Rectangle{0, 0, 8, 8}, Vector2{30, 10},
                               Color{200, 255, 100, 255});
                DrawTextureRec(texture, Rectangle{0, 0, 1, 1}, Vector2{50, 10}, WHITE);
                DrawTextureRec(texture, Rectangle{1, 0, 1, 1}, Vector2{52, 10}, WHITE);
                EndMode2D();
            });
        };
        const Pixels drawn = draw(t), want = draw(expanded);
        EXPECT_EQ(differing_pixels(drawn, want), 0);
        UnloadTexture(expanded);
        UnloadTexture(t);
    }
    // The tests' own fixtures are RGBA.
    Texture2D cells = LoadTexture(cells_path.c_str());
    EXPECT_EQ(cells.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    EXPECT_EQ(cells.width, 48);
    UnloadTexture(cells);
}

TEST(Texture, LoadFailureWarnsOnceAndGivesAnEmptyTexture) {
    std::string text_file = fixture_dir + "/not-a-picture.png";
    FILE *f = std::fopen(text_file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("this is plain text, not a PNG\n", f);
    std::fclose(f);
    std::string truncated = fixture_dir + "/truncated.png";
    std::string copy = "head -c 60 '" + cells_path + "' > '" + truncated + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);

    for (const std::string &path :
         {fixture_dir + "/missing.png", text_file, truncated, fixture_dir}) {
        SCOPED_TRACE(path);
        Texture2D t = {1, 1, 1, 1, 1};
        std::string err = capture_stderr([&] { t = LoadTexture(path.c_str()); });
        EXPECT_EQ(t.id, 0u);
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
        EXPECT_EQ(t.mipmaps, 0);
        EXPECT_EQ(t.format, 0);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        // The line goes on after the path with the decoder's reason.
        EXPECT_GT(err.size(), err.find(path) + path.size() + 4) << err;
        UnloadTexture(t);
    }
}

struct TextCase {
    int size;
    int scale;  // font pixels per glyph pixel
};

TEST(Text, LightsOnlyItsBoxInItsColour) {
    // "T" lights the top-left and "y" the right column and the lowest descender row, so the
    // lit area spans the whole advance width and the whole height below the blank top row.
    const char *text = "POS: [10,10] : Ty";
    const TextCase cases[] = {{10, 1}, {20, 2}, {5, 1}, {30, 3}};
    const int x = 37, y = 41;
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.size);
        Pixels p = capture([&] {
            ClearBackground(BLACK);
            DrawText(text, x, y, c.size, RED);
        });
        int width = 0;
        for (const char *ch = text; *ch; ++ch) {
            width += FONT_GLYPHS[*ch - FONT_FIRST_CHAR].width * c.scale + c.scale;
        }
        width -= c.scale;
        int height = FONT_CELL_ROWS * c.scale;
        int min_x = p.width, max_x = -1, min_y = p.height, max_y = -1;
        int wrong_colour = 0, not_crisp = 0;
        for (int py = 0; py < p.height; ++py) {
            for (int px = 0; px < 200 + width; ++px) {
                Color got = p.at(px, py);
                if (same_rgb(got, BLACK)) continue;
                if (!same_rgb(got, RED)) ++wrong_colour;
                min_x = std::min(min_x, px), max_x = std::max(max_x, px);
                min_y = std::min(min_y, py), max_y = std::max(max_y, py);
                // Each font pixel is a whole scale x scale block of screen pixels.
                int bx = x + (px - x) / c.scale * c.scale, by = y + (py - y) / c.scale * c.scale;
                if (!same_rgb(p.at(bx, by), got)) ++not_crisp;
            }
        }
        EXPECT_EQ(wrong_colour, 0);
        EXPECT_EQ(not_crisp, 0);
        EXPECT_EQ(min_x, x);
        EXPECT_EQ(max_x, x + width - 1);
        EXPECT_EQ(min_y, y + c.scale);
        EXPECT_EQ(max_y, y + height - 1);
    }
}

// Each line after a "\n" starts at the line spacing below the one before, back at the first
// line's x: 15 px whatever the size, or what SetTextLineSpacing set.
TEST(Text, EachLineBreakMovesDownByTheLineSpacing) {
    const struct {
        int size;
        int set_spacing;  // given to SetTextLineSpacing, 0 for none
        int spacing;
    } cases[] = {
        {10, 0, 15}, {20, 0, 15}, {40, 0, 15}, {20, 30, 30}, {10, 8, 8}, {20, 15, 15},
    };
    const char *lines[] = {"Ty POS", "[10,10]", "y"};
    const int x = 37, y = 41;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " px, spacing " + std::to_string(c.spacing));
        if (c.set_spacing != 0) SetTextLineSpacing(c.set_spacing);
        const std::string text = std::string(lines[0]) + "\n" + lines[1] + "\n" + lines[2];
        const Pixels together = capture([&] {
            ClearBackground(BLACK);
            DrawText(text.c_str(), x, y, c.size, RED);
        });
        const Pixels apart = capture([&] {
            ClearBackground(BLACK);
            for (int i = 0; i < 3; ++i) DrawText(lines[i], x, y + i * c.spacing, c.size, RED);
        });
        int lit = 0;
        for (int py = 0; py < together.height; ++py) {
            for (int px = 0; px < together.width; ++px) {
                lit += !same_rgb(together.at(px, py), BLACK);
            }
        }
        EXPECT_GT(lit, 0);
        EXPECT_EQ(differing_pixels(together, apart), 0);
        SetTextLineSpacing(15);
    }
}

TEST(Text, FpsCounterColourFollowsTheRate) {
    struct {
        int fps;
        Color colour;
    } cases[] = {{8, RED}, {22, ORANGE}, {50, LIME}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fps);
        SetTargetFPS(c.fps);
        // Long enough for the half-second average and a refresh to see only this rate.
        for (int i = 0; i < c.fps; ++i) {
            BeginDrawing();
            EndDrawing();
        }
        Pixels p = capture([&] {
            ClearBackground(BLACK);
            DrawFPS(5, 5);
        });
        int lit = 0, other = 0;
        for (int py = 5; py < 25; ++py) {
            for (int px = 5; px < 120; ++px) {
                Color got = p.at(px, py);
                if (same_rgb(got, BLACK)) continue;
                same_rgb(got, c.colour) ? ++lit : ++other;
            }
        }
        EXPECT_GT(lit, 50);
        EXPECT_EQ(other, 0);
    }
    SetTargetFPS(0);
}

TEST(Batch, AFrameOfTilesTakesFewDrawCalls) {
    Texture2D quads = LoadTexture(quads_path.c_str());
    ASSERT_NE(quads.id, 0u);
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode2D(Camera2D{{640, 360}, {168, 168}, 0, 3});
    for (int ty = -32; ty < 64; ++ty) {
        for (int tx = -32; tx < 64; ++tx) {
            DrawTextureRec(quads, Rectangle{0, 0, 16, 16}, Vector2{tx * 16.0f, ty * 16.0f}, WHITE);
        }
    }
    DrawTextureRec(quads, Rectangle{16, 0, 16, 16}, Vector2{160, 160}, WHITE);
    EndMode2D();
    DrawFPS(5, 5);
    DrawText("POS: [10,10] : FOLIAGE | MODE: INTERACT", 5, 25, 20, RED);
    EndDrawing();
    EXPECT_LE(rlc_debug_last_frame_draw_calls(), 3);
    UnloadTexture(quads);
}

TEST(Batch, MoreQuadsThanOneBatchHoldsAreAllDrawn) {
    Texture2D quads = LoadTexture(quads_path.c_str());
    ASSERT_NE(quads.id, 0u);
    const int side = 200;  // 40000 quads, several batches' worth
    Pixels p = capture([&] {
        ClearBackground(BLACK);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                DrawTextureRec(quads, Rectangle{0, 0, 1, 1}, Vector2{float(x), float(y)}, WHITE);
            }
        }
    });
    EXPECT_TRUE(rect_is(p, 0, 0, side, side, WHITE, BLACK));
    UnloadTexture(quads);
}

// A clear hidden by the opaque tiles after it may be left out; wherever the tiles leave a gap
// or let it show through, it must still be there, never the frame before.
TEST(Clear, ShowsWhereverTheTilesAfterItLeaveIt) {
    Texture2D quads = LoadTexture(quads_path.c_str());
    ASSERT_NE(quads.id, 0u);
    const int w = GetScreenWidth(), h = GetScreenHeight(), NONE = -1000;
    struct {
        const char *name;
        Camera2D camera;
        int missing_tx, missing_ty;  // a tile left out, NONE for none
        bool ends_at_right_edge;     // the field stops at x = width, shifted by the camera
        unsigned char alpha;         // tint alpha of the tile at (5, 5)
        int red;                     // pixels of the clear colour expected
        int skipped;
    } cases[] = {
        {"field covers the window", {{0, 0}, {0, 0}, 0, 1}, NONE, NONE, false, 255, 0, 1},
        {"field at zoom 3, off the pixel grid",
         {{640, 360}, {100.3f, 77.7f}, 0, 3},
         NONE,
         NONE,
         false,
         255,
         0,
         1},
        {"one tile missing", {{0, 0}, {0, 0}, 0, 1}, 10, 7, false, 255, 256, 0},
        {"field a pixel short of the edge", {{-1, 0}, {0, 0}, 0, 1}, NONE, NONE, true, 255, h, 0},
        {"a translucent tile", {{0, 0}, {0, 0}, 0, 1}, NONE, NONE, false, 128, 0, 0},
        {"rotated view", {{640, 360}, {640, 360}, 90, 2}, NONE, NONE, false, 255, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both buffers lime, so a clear wrongly left out would show lime.
        for (int i = 0; i < 2; ++i) {
            BeginDrawing();
            ClearBackground(LIME);
            EndDrawing();
        }
        const int sorted_before = g_cover_sorted_checks;
        Pixels p = capture([&] {
            ClearBackground(RED);
            BeginMode2D(c.camera);
            for (int ty = -40; ty < h / 16 + 40; ++ty) {
                for (int tx = -40; tx < w / 16 + (c.ends_at_right_edge ? 0 : 40); ++tx) {
                    if (tx == c.missing_tx && ty == c.missing_ty) continue;
                    unsigned char a = tx == 5 && ty == 5 ? c.alpha : 255;
                    DrawTextureRec(quads, Rectangle{0, 0, 16, 16}, Vector2{tx * 16.0f, ty * 16.0f},
                                   Color{255, 255, 255, a});
                }
            }
            EndMode2D();
        });
        int red = 0, green = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                red += same_rgb(p.at(x, y), RED);
                green += same_rgb(p.at(x, y), LIME);
            }
        }
        EXPECT_EQ(green, 0);
        if (c.alpha == 255) {
            EXPECT_EQ(red, c.red);
        } else {
            Color mixed = p.at(5 * 16 + 8, 5 * 16 + 8);
            // White at that alpha over the clear colour.
            EXPECT_NEAR(mixed.r, (255 * c.alpha + RED.r * (255 - c.alpha)) / 255, 2);
            EXPECT_NEAR(mixed.g, (255 * c.alpha + RED.g * (255 - c.alpha)) / 255, 2);
        }
        EXPECT_EQ(rlc_debug_last_frame_clears_skipped(), c.skipped);
        // Tile fields are judged on their own grid, every frame alike, with nothing sorted.
        EXPECT_EQ(g_cover_sorted_checks, sorted_before);
    }
    UnloadTexture(quads);
}

// A frame that overran its target starts the next deadline afresh from its own end: the frames
// after it owe their whole waits. (After a frame that woke late, the next is shorter by as
// much, so the frame times keep the pace and still add up.)
void overrun_a_frame(double target) {
    BeginDrawing();
    std::this_thread::sleep_for(std::chrono::duration<double>(target + 0.005));
    EndDrawing();
}

TEST(Frame, FrameTimeCoversUpdateDrawAndWait) {
    struct {
        int fps;
        int work_ms;  // spent before BeginDrawing, like a game's update
    } cases[] = {{20, 0}, {100, 30}, {0, 15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fps);
        SetTargetFPS(c.fps);
        const double target = c.fps > 0 ? 1.0 / c.fps : 0.0;
        overrun_a_frame(target);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.work_ms));
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
        double floor = std::max(target, c.work_ms / 1000.0);
        EXPECT_GE(GetFrameTime(), floor - 1e-6);
    }
    SetTargetFPS(0);
}

double monotonic_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The frame times are differences of one clock reading a frame, so over many frames they add
// up to the time that passed, however late each wake-up or however loaded the machine: the
// wall time is read around the same frames. Some frames overrun the target.
TEST(Frame, FrameTimesAddUpToTheWallTime) {
    SetTargetFPS(60);
    overrun_a_frame(1.0 / 60);
    const double start = monotonic_seconds();
    double sum = 0.0;
    for (int frame = 0; frame < 600; ++frame) {
        if (frame % 100 == 50) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        BeginDrawing();
        ClearBackground(frame % 2 ? BLACK : DARKBLUE);
        EndDrawing();
        sum += GetFrameTime();
    }
    const double wall = monotonic_seconds() - start;
    SetTargetFPS(0);
    EXPECT_NEAR(sum, wall, wall * 0.001);
    // The frames keep the target's pace, never faster.
    EXPECT_GE(sum, 600 / 60.0 - 1e-5);
}

int resize(int w, int h) {
    std::string command = std::string("xdotool search --name '^") + TITLE + "$' windowsize " +
                          std::to_string(w) + " " + std::to_string(h);
    return std::system(command.c_str());
}

// Resizes the window and runs frames until the layer has the new size.
bool resize_and_wait(int w, int h) {
    if (resize(w, h) != 0) return false;
    for (int frames = 0; frames < 200; ++frames) {
        BeginDrawing();
        EndDrawing();
        if (GetScreenWidth() == w && GetScreenHeight() == h) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Window, ResizeIsReportedForOneFrameAndKeepsPixelsSquare) {
    ASSERT_EQ(resize(800, 600), 0);
    int frames = 0;
    while (!IsWindowResized() && frames++ < 200) {
        BeginDrawing();
        EndDrawing();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(IsWindowResized());
    EXPECT_EQ(GetScreenWidth(), 800);
    EXPECT_EQ(GetScreenHeight(), 600);

    Texture2D quads = LoadTexture(quads_path.c_str());
    Pixels p = capture([&] {
        ClearBackground(BLACK);
        DrawTextureRec(quads, Rectangle{0, 0, 16, 16}, Vector2{784, 584}, WHITE);
    });
    EXPECT_FALSE(IsWindowResized());
    EXPECT_TRUE(rect_is(p, 784, 584, 800, 600, WHITE, BLACK));
    UnloadTexture(quads);

    ASSERT_EQ(resize(1280, 720), 0);
    for (frames = 0; GetScreenWidth() != 1280 && frames < 200; ++frames) {
        BeginDrawing();
        EndDrawing();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(GetScreenWidth(), 1280);
}

// The frame drawn with culling off and on; `culled` gets the count of the second.
struct CullPair {
    Pixels all, culled_frame;
    int culled;
};

CullPair capture_both(const std::function<void()> &draw) {
    CullPair pair;
    rlc_debug_set_culling(false);
    pair.all = capture(draw);
    EXPECT_EQ(rlc_debug_last_frame_culled(), 0);
    rlc_debug_set_culling(true);
    pair.culled_frame = capture(draw);
    pair.culled = rlc_debug_last_frame_culled();
    return pair;
}

struct CullCase {
    const char *name;
    std::function<void(Texture2D)> draw;
};

TEST(Culling, ChangesNoPixel) {
    Texture2D cells = LoadTexture(cells_path.c_str());
    ASSERT_NE(cells.id, 0u);
    auto field_under = [](Camera2D camera) {
        return [camera](Texture2D t) {
            ClearBackground(BLACK);
            BeginMode2D(camera);
            for (int ty = -40; ty < 60; ++ty) {
                for (int tx = -40; tx < 60; ++tx) {
                    DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{tx * 16.0f, ty * 16.0f},
                                   Color{static_cast<unsigned char>(tx * 5),
                                         static_cast<unsigned char>(ty * 7), 200, 255});
                }
            }
            EndMode2D();
        };
    };
    // Quads in screen pixels just outside, touching and just inside each edge of the window,
    // mirrored ones (negative source size) among them.
    auto edges = [](Texture2D t) {
        ClearBackground(DARKBLUE);
        const float at[] = {-17.5f, -16.0f, -15.5f, -0.5f, 1279.5f, 1280.0f, 1281.0f, 1282.5f};
        for (float a : at) {
            for (float sign : {1.0f, -1.0f}) {
                Rectangle source = {16, 16, 16 * sign, 16 * sign};
                DrawTextureRec(t, source, Vector2{a, 100 + 40 * sign}, WHITE);
                DrawTextureRec(t, source, Vector2{300 + 40 * sign, a * 720 / 1280}, WHITE);
            }
        }
    };
    const CullCase cases[] = {
        {"the game's field", [](Texture2D t) { draw_tile_field(t, 1280, 720); }},
        {"half a pixel off the grid", field_under(Camera2D{{640.5f, 360.5f}, {168, 168}, 0, 3})},
        {"turned round by a negative zoom", field_under(Camera2D{{640, 360}, {168, 168}, 0, -2})},
        {"rotated", field_under(Camera2D{{640, 360}, {168, 168}, 30, 2})},
        {"rotated past a right angle, zoomed out",
         field_under(Camera2D{{600, 300}, {0, 0}, 135, 0.5f})},
        {"edges of the window", edges},
    };
    for (const CullCase &c : cases) {
        SCOPED_TRACE(c.name);
        CullPair pair = capture_both([&] { c.draw(cells); });
        EXPECT_GT(pair.culled, 0);
        EXPECT_EQ(differing_pixels(pair.all, pair.culled_frame), 0);
    }
    UnloadTexture(cells);
}

TEST(Culling, LeavesOutExactlyTheTilesThatLightNoPixel) {
    // The field's tile (tx, ty) lands at (48 tx + 136, 48 ty - 144): columns -3..23 and rows
    // 3..17 reach into the window; rows 2 and 18 only touch its edges and light no pixel.
    Texture2D cells = LoadTexture(cells_path.c_str());
    ASSERT_NE(cells.id, 0u);
    BeginDrawing();
    draw_tile_field(cells, 1280, 720);
    EndDrawing();
    EXPECT_EQ(rlc_debug_last_frame_culled(), 96 * 96 - 27 * 15);
    UnloadTexture(cells);
}

// The cell's texel a screen pixel shows in the tile field at 1280x720: every pixel centre
// falls inside a texel there, so the expected picture is exact.
Color field_texel(int x, int y) {
    auto texel = [](int p, int offset) {
        int t = static_cast<int>(std::floor((p + 0.5 - offset) / 3.0));
        return ((t % 16) + 16) % 16;
    };
    int tx = texel(x, 640 - 168 * 3), ty = texel(y, 360 - 168 * 3);
    if (tx == 0 && ty == 0) return Color{255, 0, 0, 255};
    if (tx == 15 && ty == 15) return Color{0, 0, 255, 255};
    return WHITE;
}

TEST(Sampling, EvenWindowShowsEveryTexelWhereItWas) {
    Texture2D cells = LoadTexture(cells_path.c_str());
    ASSERT_NE(cells.id, 0u);
    Pixels p = capture([&] { draw_tile_field(cells, 1280, 720); });
    int wrong = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            Color want = field_texel(x, y), got = p.at(x, y);
            if (!same_rgb(got, want) && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << int(got.r) << ", "
                              << int(got.g) << ", " << int(got.b) << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    UnloadTexture(cells);
}

TEST(Sampling, NoNeighbourCellShowsAtOddWindowSizes) {
    // Half-pixel camera offsets put tile edges on pixel centres; the fixture's centre cell is
    // ringed by green cells, and the background is black.
    struct {
        int width, height;
    } sizes[] = {{1281, 721}, {1001, 601}, {641, 481}, {1280, 721}};
    Texture2D cells = LoadTexture(cells_path.c_str());
    ASSERT_NE(cells.id, 0u);
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_TRUE(resize_and_wait(size.width, size.height));
        Pixels p = capture([&] { draw_tile_field(cells, size.width, size.height); });
        EXPECT_EQ(pixels_off_the_cell(p, size.width, size.height), 0);
        // Tile edges on pixel centres: only the clamping shader keeps the cells apart.
        EXPECT_EQ(rlc_debug_last_frame_plain_draw_calls(), 0);
    }
    UnloadTexture(cells);
    EXPECT_TRUE(resize_and_wait(1280, 720));
}

// The game's frame and harder cases where texels land on whole pixels: sources across cells,
// mirrored, of a few texels, zooms 1 to 4, and text.
void draw_whole_pixel_scene(Texture2D cells, Texture2D quads, int width, int height) {
    draw_tile_field(cells, width, height);
    BeginMode2D(Camera2D{{width / 2.0f, height / 2.0f}, {168, 168}, 0, 3});
    DrawTextureRec(cells, Rectangle{8, 8, 32, 32}, Vector2{100, 100}, WHITE);
    DrawTextureRec(cells, Rectangle{16, 16, -16, -16}, Vector2{180, 120}, Color{90, 200, 30, 255});
    DrawTextureRec(cells, Rectangle{15, 17, 3, 2}, Vector2{150, 190}, WHITE);
    DrawTextureRec(quads, Rectangle{0, 8, 16, 16}, Vector2{200, 160}, Color{255, 255, 255, 200});
    EndMode2D();
    for (int zoom = 1; zoom <= 4; ++zoom) {
        BeginMode2D(Camera2D{{40.0f * zoom, 20}, {-3, 0}, 0, static_cast<float>(zoom)});
        DrawTextureRec(cells, Rectangle{15, 15, 18, 18}, Vector2{0, 0}, WHITE);
        DrawTextureRec(quads, Rectangle{12, 12, 8, 8}, Vector2{24, 0}, WHITE);
        EndMode2D();
    }
    DrawFPS(5, 5);
    DrawText("POS: [10,10] : FOLIAGE | MODE: INTERACT", 5, 25, 20, RED);
}

TEST(Sampling, PlainShaderGivesTheSamePixelsWhereTexelsLandOnWholePixels) {
    Texture2D cells = LoadTexture(cells_path.c_str());
    Texture2D quads = LoadTexture(quads_path.c_str());
    ASSERT_NE(cells.id, 0u);
    ASSERT_NE(quads.id, 0u);
    struct {
        int width, height;
    } sizes[] = {{1280, 720}, {800, 600}, {1024, 768}, {642, 482}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_TRUE(resize_and_wait(size.width, size.height));
        auto draw = [&] { draw_whole_pixel_scene(cells, quads, size.width, size.height); };
        rlc_debug_set_plain_shader(false);
        Pixels clamped = capture(draw);
        EXPECT_EQ(rlc_debug_last_frame_plain_draw_calls(), 0);
        rlc_debug_set_plain_shader(true);
        Pixels plain = capture(draw);
        EXPECT_EQ(rlc_debug_last_frame_plain_draw_calls(), rlc_debug_last_frame_draw_calls());
        EXPECT_EQ(differing_pixels(clamped, plain), 0);
    }
    UnloadTexture(quads);
    UnloadTexture(cells);
    EXPECT_TRUE(resize_and_wait(1280, 720));
}

TEST(Sampling, ClampingShaderWhereverTexelsMissWholePixels) {
    Texture2D cells = LoadTexture(cells_path.c_str());
    ASSERT_NE(cells.id, 0u);
    const Rectangle cell = {16, 16, 16, 16};
    struct {
        const char *name;
        Camera2D camera;
        Rectangle source;
        Vector2 at;
    } cases[] = {
        {"half a pixel off the grid", {{640.5f, 360}, {168, 168}, 0, 3}, cell, {160, 160}},
        {"zoom 2.5", {{640, 360}, {168, 168}, 0, 2.5f}, cell, {160, 160}},
        {"rotated a right angle", {{640, 360}, {168, 168}, 90, 3}, cell, {160, 160}},
        {"a target off whole pixels", {{640, 360}, {168.5f, 168}, 0, 3}, cell, {160, 160}},
        {"a quad off whole positions", {{640, 360}, {168, 168}, 0, 3}, cell, {160.25f, 160}},
        {"a source off whole texels",
         {{640, 360}, {168, 168}, 0, 3},
         {16.5f, 16, 16, 16},
         {160, 160}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        capture([&] {
            ClearBackground(BLACK);
            BeginMode2D(c.camera);
            DrawTextureRec(cells, c.source, c.at, WHITE);
            EndMode2D();
        });
        EXPECT_EQ(rlc_debug_last_frame_draw_calls(), 1);
        EXPECT_EQ(rlc_debug_last_frame_plain_draw_calls(), 0);
    }
    UnloadTexture(cells);
}

struct BlendCase {
    const char *name;
    std::function<void(Texture2D)> draw;
    int draw_calls_unblended;  // with opaque quads drawn unblended; 1 without
};

TEST(Blending, OpaqueQuadsDrawnUnblendedLookTheSame) {
    Texture2D quads = LoadTexture(quads_path.c_str());
    ASSERT_NE(quads.id, 0u);
    auto tinted_field = [](Texture2D t, Rectangle source) {
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 30; ++x) {
                Color tint = {static_cast<unsigned char>(x * 9), static_cast<unsigned char>(y * 13),
                              static_cast<unsigned char>(255 - x * 5), 255};
                DrawTextureRec(t, source, Vector2{x * 16.0f + 3, y * 16.0f + 5}, tint);
            }
        }
    };
    const BlendCase cases[] = {
        {"opaque texels, then see-through ones over them, then opaque again",
         [&](Texture2D t) {
             ClearBackground(DARKBLUE);
             tinted_field(t, Rectangle{16, 0, 16, 16});
             DrawTextureRec(t, Rectangle{0, 16, 16, 16}, Vector2{40, 40}, WHITE);
             DrawTextureRec(t, Rectangle{16, 16, 16, 16}, Vector2{80, 40}, WHITE);
             DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{48, 48}, RED);
         },
         2},
        {"tint alpha below 255",
         [&](Texture2D t) {
             ClearBackground(DARKBLUE);
             DrawTextureRec(t, Rectangle{0, 0, 16, 16}, Vector2{600, 400}, Color{255, 0, 0, 254});
             tinted_field(t, Rectangle{0, 0, 16, 16});
         },
         1},
        {"a source across opaque and see-through texels",
         [&](Texture2D t) {
             ClearBackground(DARKBLUE);
             DrawTextureRec(t, Rectangle{8, 8, 16, 16}, Vector2{10, 10}, WHITE);
         },
         1},
        // The first two sample only opaque texels, the second repeating the texture to its
        // left; the third wraps from the top row onto the half-alpha quadrant at the bottom.
        {"mirrored sources and sources past the edge",
         [&](Texture2D t) {
             ClearBackground(DARKBLUE);
             DrawTextureRec(t, Rectangle{0, 0, -32, -16}, Vector2{100, 100}, WHITE);
             DrawTextureRec(t, Rectangle{24, 0, 16, 8}, Vector2{200, 100}, WHITE);
             DrawTextureRec(t, Rectangle{0, -8, 16, 16}, Vector2{300, 100}, WHITE);
             DrawTextureRec(t, Rectangle{8, 24, -8, 16}, Vector2{400, 100}, WHITE);
         },
         2},
    };
    for (const BlendCase &c : cases) {
        SCOPED_TRACE(c.name);
        rlc_debug_set_unblended_opaque(false);
        Pixels blended = capture([&] { c.draw(quads); });
        EXPECT_EQ(rlc_debug_last_frame_draw_calls(), 1);
        rlc_debug_set_unblended_opaque(true);
        Pixels unblended = capture([&] { c.draw(quads); });
        EXPECT_EQ(rlc_debug_last_frame_draw_calls(), c.draw_calls_unblended);
        EXPECT_EQ(differing_pixels(blended, unblended), 0);
    }
    UnloadTexture(quads);
}

// One frame of the scene the present tests vary: a clear, tiles under a camera, a sprite, text.
struct PresentScene {
    Color clear = BLACK;
    Texture2D tiles, sprite;
    float sprite_x = 160;
    Camera2D camera = {{640, 360}, {168, 168}, 0, 3};
    const char *text = "POS: [10,10] : FOLIAGE | MODE: INTERACT";
    Color tint = WHITE;
};

void draw_present_scene(const PresentScene &s) {
    BeginDrawing();
    ClearBackground(s.clear);
    BeginMode2D(s.camera);
    for (int ty = 0; ty < 20; ++ty) {
        for (int tx = 0; tx < 20; ++tx) {
            DrawTextureRec(s.tiles, Rectangle{16, 16, 16, 16}, Vector2{tx * 16.0f, ty * 16.0f},
                           WHITE);
        }
    }
    DrawTextureRec(s.sprite, Rectangle{0, 0, 16, 16}, Vector2{s.sprite_x, 160}, s.tint);
    EndMode2D();
    DrawText(s.text, 5, 25, 20, RED);
    EndDrawing();
}

// Draws the scene until a frame of it is left out; returns how many were swapped first.
int settle(const PresentScene &s) {
    for (int frames = 0; frames < 10; ++frames) {
        draw_present_scene(s);
        if (!rlc_debug_last_frame_presented()) return frames;
    }
    return -1;
}

std::string window_id() {
    FILE *p = popen((std::string("xdotool search --name '^") + TITLE + "$'").c_str(), "r");
    if (p == nullptr) return "";
    char line[64] = "";
    if (std::fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
    pclose(p);
    std::string id = line;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

TEST(Present, AnIdenticalFrameIsNeitherDrawnNorSwapped) {
    PresentScene s;
    s.tiles = LoadTexture(cells_path.c_str());
    s.sprite = LoadTexture(quads_path.c_str());
    ASSERT_NE(s.tiles.id, 0u);
    // A new texture may reuse an id on screen, and the window's own events since it opened
    // count as disturbances: the frames after them are shown.
    ASSERT_GE(settle(s), 2);
    // A new picture is swapped once for each of the two buffers, then left out.
    s.sprite_x += 16;
    EXPECT_EQ(settle(s), 2);
    const long presented = rlc_debug_presented_frames(), skipped = rlc_debug_skipped_frames();
    for (int i = 0; i < 5; ++i) {
        draw_present_scene(s);
        EXPECT_FALSE(rlc_debug_last_frame_presented());
        EXPECT_EQ(rlc_debug_last_frame_draw_calls(), 0);
        // Culling and the frame time go on as in a drawn frame.
        EXPECT_GT(rlc_debug_last_frame_culled(), 0);
    }
    EXPECT_EQ(rlc_debug_presented_frames(), presented);
    EXPECT_EQ(rlc_debug_skipped_frames(), skipped + 5);
    UnloadTexture(s.sprite);
    UnloadTexture(s.tiles);
}

struct ChangeCase {
    const char *name;
    std::function<void(PresentScene &)> change;
};

TEST(Present, EachOneChangeIsShown) {
    PresentScene base;
    base.tiles = LoadTexture(cells_path.c_str());
    base.sprite = LoadTexture(quads_path.c_str());
    ASSERT_NE(base.tiles.id, 0u);
    ASSERT_NE(base.sprite.id, 0u);
    const ChangeCase cases[] = {
        {"a quad one pixel over", [](PresentScene &s) { s.sprite_x += 1.0f / 3.0f; }},
        {"one glyph", [](PresentScene &s) { s.text = "POS: [10,11] : FOLIAGE | MODE: INTERACT"; }},
        {"the clear colour",
         [](PresentScene &s) {
             s.clear = Color{0, 0, 1, 255};
         }},
        {"a texture", [](PresentScene &s) { s.sprite = s.tiles; }},
        {"the tint",
         [](PresentScene &s) {
             s.tint = Color{255, 255, 255, 254};
         }},
        {"the camera a pixel over", [](PresentScene &s) { s.camera.offset.x += 1; }},
        {"the zoom", [](PresentScene &s) { s.camera.zoom = 2; }},
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(settle(base), 0);
        PresentScene changed = base;
        c.change(changed);
        draw_present_scene(changed);
        EXPECT_TRUE(rlc_debug_last_frame_presented());
        EXPECT_GT(rlc_debug_last_frame_draw_calls(), 0);
        // Back to the first picture: a change again.
        draw_present_scene(base);
        EXPECT_TRUE(rlc_debug_last_frame_presented());
    }
    {
        SCOPED_TRACE("the shader choice");
        ASSERT_GE(settle(base), 0);
        rlc_debug_set_plain_shader(false);
        draw_present_scene(base);
        EXPECT_TRUE(rlc_debug_last_frame_presented());
        rlc_debug_set_plain_shader(true);
    }
    {
        // Another picture loaded under the id of one on screen draws the same stream.
        SCOPED_TRACE("a texture reloaded");
        ASSERT_GE(settle(base), 0);
        UnloadTexture(base.sprite);
        base.sprite = LoadTexture(quads_path.c_str());
        draw_present_scene(base);
        EXPECT_TRUE(rlc_debug_last_frame_presented());
    }
    {
        SCOPED_TRACE("a frame that does not clear");
        ASSERT_GE(settle(base), 0);
        for (int i = 0; i < 3; ++i) {
            BeginDrawing();
            DrawTextureRec(base.sprite, Rectangle{0, 16, 16, 16}, Vector2{40, 40}, WHITE);
            EndDrawing();
            // Its picture depends on what the buffer held: it is always drawn.
            EXPECT_TRUE(rlc_debug_last_frame_presented());
        }
    }
    UnloadTexture(base.sprite);
    UnloadTexture(base.tiles);
}

TEST(Present, AFrameLeftOutIsPacedAsASwappedOne) {
    PresentScene s;
    s.tiles = LoadTexture(cells_path.c_str());
    s.sprite = LoadTexture(quads_path.c_str());
    struct {
        const char *name;
        int fps;
        double swap_period;  // what a swap would wait under vertical sync
        double floor;        // the least a frame left out lasts
    } cases[] = {
        {"a target", 50, 0.0, 1.0 / 50},
        {"a target beside vertical sync", 50, 1.0 / 60, 1.0 / 50},
        {"vertical sync alone", 0, 1.0 / 60, 1.0 / 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetTargetFPS(c.fps);
        timing_set_swap_period(c.swap_period);
        ASSERT_GE(settle(s), 0);
        // Left out too; the frames after it owe their whole waits.
        std::this_thread::sleep_for(std::chrono::duration<double>(c.floor + 0.005));
        draw_present_scene(s);
        double sum = 0.0;
        for (int i = 0; i < 5; ++i) {
            draw_present_scene(s);
            EXPECT_FALSE(rlc_debug_last_frame_presented());
            sum += GetFrameTime();
            EXPECT_GE(sum, (i + 1) * c.floor - 1e-6);
        }
    }
    timing_set_swap_period(0);
    SetTargetFPS(0);
    UnloadTexture(s.sprite);
    UnloadTexture(s.tiles);
}

TEST(Present, AfterAnExposeTheNextFrameIsShown) {
    PresentScene s;
    s.tiles = LoadTexture(cells_path.c_str());
    s.sprite = LoadTexture(quads_path.c_str());
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_GE(settle(s), 0);
        const long exposures = rlc_debug_exposures();
        ASSERT_EQ(std::system((std::string(QUON_X_COVER) + " expose " + id).c_str()), 0);
        // Frames until the expose arrives (events are read at the end of each frame) are left
        // out; the frame after it is shown.
        int frames = 0;
        while (rlc_debug_exposures() == exposures && frames++ < 200) {
            draw_present_scene(s);
            if (rlc_debug_exposures() == exposures) {
                EXPECT_FALSE(rlc_debug_last_frame_presented());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(rlc_debug_exposures(), exposures);
        draw_present_scene(s);
        EXPECT_TRUE(rlc_debug_last_frame_presented());
        // Into both buffers: the one after it is swapped too, then they are left out.
        EXPECT_EQ(settle(s), 1);
    }
    UnloadTexture(s.sprite);
    UnloadTexture(s.tiles);
}

// A focus change, onto the window or away from it, may change what the window system shows
// of it: the frame after it is swapped into both buffers.
TEST(Present, AfterAFocusChangeTheNextFrameIsShown) {
    PresentScene s;
    s.tiles = LoadTexture(cells_path.c_str());
    s.sprite = LoadTexture(quads_path.c_str());
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_GE(settle(s), 0);
        ASSERT_EQ(std::system((std::string(QUON_X_COVER) + " focus " + id + " >/dev/null").c_str()),
                  0);
        // The frames until the focus event is read are left out; then one is shown.
        bool shown = false;
        for (int frames = 0; frames < 200 && !shown; ++frames) {
            draw_present_scene(s);
            shown = rlc_debug_last_frame_presented();
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(shown) << "no frame shown within a second of the focus change";
        EXPECT_EQ(settle(s), 1);
    }
    UnloadTexture(s.sprite);
    UnloadTexture(s.tiles);
}

TEST(Present, AHiddenWindowShowsNothingAndIsDrawnWhenShownAgain) {
    PresentScene s;
    s.tiles = LoadTexture(cells_path.c_str());
    s.sprite = LoadTexture(quads_path.c_str());
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    ASSERT_GE(settle(s), 0);
    ASSERT_EQ(std::system(("xdotool windowunmap --sync " + id).c_str()), 0);
    const long presented = rlc_debug_presented_frames();
    PresentScene moving = s;
    for (int i = 0; i < 10; ++i) {
        moving.sprite_x = 100.0f + i;
        draw_present_scene(moving);
        EXPECT_FALSE(rlc_debug_last_frame_presented());
        EXPECT_EQ(rlc_debug_last_frame_draw_calls(), 0);
    }
    EXPECT_EQ(rlc_debug_presented_frames(), presented);
    ASSERT_EQ(std::system(("xdotool windowmap --sync " + id).c_str()), 0);
    // The picture from before it was hidden is drawn again, although no frame changed it.
    draw_present_scene(s);
    EXPECT_TRUE(rlc_debug_last_frame_presented());
    EXPECT_GE(settle(s), 1);
    UnloadTexture(s.sprite);
    UnloadTexture(s.tiles);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new WindowEnvironment);
    return RUN_ALL_TESTS();
}
