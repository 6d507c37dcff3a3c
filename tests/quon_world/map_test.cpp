// quon-world map: the picture of a known world against pixels worked out here from the
// fixture tileset, its colours, --region, where the picture goes, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "kind_text.h"
#include "png_io.h"
#include "render.h"
#include "support.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

using qw::run_tool;
using qw::ToolResult;

// Side of a tileset cell in texels. The expected picture is worked out from it, so a scale must
// divide 16 for each pixel to cover a whole number of texels.
constexpr int CELL = 16;
constexpr int TILES_W = 3 * CELL;  // 3 x 3 cells
constexpr int TILES_H = 3 * CELL;

// 64 bits wide because shown() multiplies channels without dividing in between: the four texels
// behind a pixel at scale 8 can reach 4 * 255^4, about 1.7e10, which is past 32 bits.
struct Texel {
    std::uint64_t r, g, b, a;
};

// No two neighbours alike, so a shifted or mirrored cell shows. Cell (0, 1), the tree's,
// mixes transparent, half and fully opaque texels.
Texel fixture_texel(int x, int y) {
    // For example, texel (1, 16) has red 37 + 176 = 213 and green 5 + 464 + 7 = 476, which wraps
    // to 220.
    Texel t{(x * 37u + y * 11u) % 256, (x * 5u + y * 29u + 7) % 256, (x * 13u + y * y) % 256, 255};
    // In the tree's cell, texel (0, 16) is transparent since 16 divides by 4, (3, 16) is half
    // opaque since 3 divides by 3, and (1, 16) is opaque. The transparent case is tested first and
    // wins where both apply.
    if (x / CELL == 0 && y / CELL == 1) t.a = (x + y) % 4 == 0 ? 0 : x % 3 == 0 ? 128 : 255;
    return t;
}

// Stores the texels row by row, four bytes each in the order r, g, b, a, and returns the path so a
// caller can build and name the file in one step.
std::string write_fixture_tileset(const std::string &path) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < TILES_H; ++y)
        for (int x = 0; x < TILES_W; ++x) {
            const Texel t = fixture_texel(x, y);
            for (std::uint64_t v : {t.r, t.g, t.b, t.a})
                rgba.push_back(static_cast<std::uint8_t>(v));
        }
    EXPECT_TRUE(qw::write_png_rgba(path, TILES_W, TILES_H, rgba));
    return path;
}

using Rgb = std::array<std::uint8_t, 3>;

Rgb rgb_of(MapColour c) { return {c.r, c.g, c.b}; }

// What the game shows for the texels of cell (cx, cy) from (x0, y0) to (x1, y1) exclusive
// drawn with a tint over black, averaged: texel colour times texel alpha times tint times
// tint alpha, each over 255, rounded to nearest. Texels outside the tileset are transparent.
Rgb shown(const Tile &tile, int x0, int y0, int x1, int y1) {
    // The corners are relative to the tile's own cell and the box must not be empty, or the
    // division below would be by zero. The sums stay whole numbers until the one division at the
    // end, so rounding happens once. For example, texel (1, 16) alone, with red 213, alpha 255,
    // and a tint of red 200 and alpha 128, gives 213 * 200 * 128 / 255^2 = 83.86, shown as 84.
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint64_t count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Counted before the bounds check, so a texel outside the tileset still takes part in
            // the average as black.
            ++count;
            const std::int64_t tx = tile.atlas_x * CELL + x, ty = tile.atlas_y * CELL + y;
            if (tx < 0 || ty < 0 || tx >= TILES_W || ty >= TILES_H) continue;
            const Texel t = fixture_texel(static_cast<int>(tx), static_cast<int>(ty));
            sum[0] += t.r * t.a;
            sum[1] += t.g * t.a;
            sum[2] += t.b * t.a;
        }
    const std::uint64_t tint[3] = {tile.tint.r, tile.tint.g, tile.tint.b};
    // One factor of 255 each for the texel's alpha, the tint's channel and the tint's alpha, times
    // the number of texels averaged.
    const std::uint64_t den = count * 255 * 255 * 255;
    Rgb out;
    for (int c = 0; c < 3; ++c) {
        const std::uint64_t num = sum[c] * tint[c] * tile.tint.a;
        // Adding half the divisor before dividing rounds to nearest in whole numbers; doubling
        // both sides avoids halving an odd den.
        out[c] = static_cast<std::uint8_t>((2 * num + den) / (2 * den));
    }
    return out;
}

// A tile's flat colour below scale 8, from its type.
Rgb flat(TileType type) {
    // There is no default case: a type outside the enum, such as the 7 in KnownWorld, falls out of
    // the switch and becomes white.
    switch (type) {
    case NOTHING: return {0, 0, 0};
    case WALL: return {40, 170, 60};
    case FOLIAGE: return {150, 130, 80};
    }
    return {255, 255, 255};
}

using Coord = std::pair<std::int64_t, std::int64_t>;

// A world as the tests lay it out: the chunks drawn from files and the damaged ones.
struct Layout {
    // A coordinate in neither member is expected in the missing colour. If one were in both,
    // expected_map would take it as damaged.
    std::map<Coord, Chunk> placed;
    std::set<Coord> damaged;
};

// The expected picture of chunks x0..x1 by y0..y1 at a scale that divides 16.
std::vector<std::uint8_t> expected_map(const Layout &world, std::int64_t x0, std::int64_t y0,
                                       std::int64_t x1, std::int64_t y1, int scale) {
    // Both corners are included, hence the + 1: chunks -1 to 1 are three, or 96 pixels at scale 1.
    const int w = static_cast<int>(x1 - x0 + 1) * CHUNK_SIZE * scale;
    const int h = static_cast<int>(y1 - y0 + 1) * CHUNK_SIZE * scale;
    // Texels along one side of a pixel's box: 2 at scale 8, 1 at scale 16. A scale that does not
    // divide 16 would leave part of the cell uncovered.
    const int span = CELL / scale;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // From pixel to tile, then to chunk. In KnownWorld at scale 2, x = 130 is tile 65 from
            // the left edge, which is tile 1 of chunk -1 + 65 / 32 = 1.
            const int tx = x / scale, ty = y / scale;
            const Coord c{x0 + tx / CHUNK_SIZE, y0 + ty / CHUNK_SIZE};
            Rgb colour = rgb_of(MISSING_COLOUR);
            if (world.damaged.count(c) != 0) {
                colour = rgb_of(DAMAGED_COLOUR);
            } else if (const auto it = world.placed.find(c); it != world.placed.end()) {
                // Tiles are indexed by column first, then row, while the picture is stored row by
                // row.
                const Tile &tile = it->second.tiles[tx % CHUNK_SIZE][ty % CHUNK_SIZE];
                // The remainder is taken first, then multiplied: at scale 8, x = 11 is pixel 3 of
                // its tile, and its box starts at texel 6.
                const int px = x % scale * span, py = y % scale * span;
                // An empty tile is black at every scale, whatever its atlas cell holds. Other
                // tiles use the flat colour of their type below TILESET_MIN_SCALE and the averaged
                // texels from there on.
                colour = tile.type == NOTHING        ? Rgb{0, 0, 0}
                         : scale < TILESET_MIN_SCALE ? flat(tile.type)
                                                     : shown(tile, px, py, px + span, py + span);
            }
            std::copy(colour.begin(), colour.end(),
                      &rgb[(static_cast<std::size_t>(y) * w + x) * 3]);
        }
    return rgb;
}

// Fails with the first few pixels that differ.
void expect_pixels(const qw::DecodedPng &png, int width, int height,
                   const std::vector<std::uint8_t> &want) {
    // The sizes are checked first so the loop can index both buffers by the same i. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    ASSERT_EQ(png.rgb.size(), want.size());
    int wrong = 0;
    // Steps over whole pixels, three bytes each, and stops after five wrong ones so that a shifted
    // picture does not flood the log.
    for (std::size_t i = 0; i < want.size() && wrong < 5; i += 3) {
        const Rgb got{png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]};
        const Rgb exp{want[i], want[i + 1], want[i + 2]};
        if (got == exp) continue;
        ++wrong;
        ADD_FAILURE() << "pixel (" << i / 3 % png.width << ", " << i / 3 / png.width << "): got "
                      << int{got[0]} << " " << int{got[1]} << " " << int{got[2]} << ", want "
                      << int{exp[0]} << " " << int{exp[1]} << " " << int{exp[2]};
    }
}

// Everything under `dir`, relative and sorted.
std::vector<std::string> names_in(const std::string &dir) {
    // Directories are listed as well as the files in them, so an expected list must name both.
    // Sorting is needed because directory iteration has no fixed order.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Chunks (-1, 0), (0, 0) and, under the name 1_-1.chunk, a file holding chunk (9, 9): the
// map spans chunks -1..1 by -1..0. At (1, 0) a file of the wrong size and at (0, -1) only
// a damaged file the game set aside, so both are damaged; at (-1, -1) nothing. A set-aside
// file beside the sound (-1, 0) and a file that is no chunk's are not drawn.
class KnownWorld : public testing::Test {
  protected:
    // Runs afresh before each test, so a test may move or overwrite files without affecting the
    // others. The tileset lies beside the world, not in it, and so does not show in a snapshot of
    // the world.
    void SetUp() override {
        tiles = write_fixture_tileset(dir.path() + "/tiles.png");
        const std::string chunks = qw::make_world(world);

        Chunk c = generate_chunk(0, 0);
        // Only the type changes; the atlas cell and tint stay as generated. The tile must come out
        // black because of its type alone.
        c.tiles[1][0].type = NOTHING;
        // Draws the tree's cell with a coloured, half-transparent tint, so texel alpha, tint
        // colour and tint alpha all take part in one tile.
        c.tiles[2][0] = {0, 1, {200, 100, 50, 128}, WALL, 0, 0};
        c.tiles[3][0] = {99, 0, {255, 255, 255, 255}, FOLIAGE, 0, 0};  // outside the tileset
        // A type outside the enum on a valid cell: white below scale 8, but drawn from the tileset
        // like other tiles from there on.
        c.tiles[4][0] = {2, 0, {255, 255, 255, 255}, static_cast<TileType>(7), 0, 0};
        // A negative atlas column lies outside the tileset too: the tile's texels are black from
        // scale 8 on, while below that it keeps the flat colour of its type.
        c.tiles[5][0] = {-1, 2, {255, 255, 255, 255}, FOLIAGE, 0, 0};
        c.tiles[6][0] = {2, 2, {255, 0, 255, 255}, FOLIAGE, 0, 0};
        // The last tile of the chunk, so an error of one at the right or bottom edge shows.
        c.tiles[31][31] = tree_tile;
        place(0, 0, c);

        Chunk left = generate_chunk(-1, 0);
        left.tiles[0][31] = tree_tile;
        place(-1, 0, left);
        qw::write_chunk(world, "-1_0.chunk.damaged", generate_chunk(5, 5));

        Chunk stray = generate_chunk(9, 9);
        stray.tiles[0][0] = {2, 1, {255, 255, 255, 255}, FOLIAGE, 0, 0};
        // The layout is keyed by the file's name, (1, -1), although the chunk inside was generated
        // for (9, 9): the name decides where a chunk is drawn.
        place(1, -1, stray);

        qw::write_bytes(chunks + "/1_0.chunk", qw::Bytes(100, 7));
        layout.damaged.insert({1, 0});
        qw::write_chunk(world, "0_-1.chunk.damaged.2", generate_chunk(0, -1));
        // Only the set-aside file exists for (0, -1), and that is enough to draw the place as
        // damaged and to stretch the map up to row -1.
        layout.damaged.insert({0, -1});
        // This is the one entry counted as skipped in KNOWN_WORLD_NOTE. The set-aside files are
        // not counted there.
        qw::write_bytes(chunks + "/notes.txt", {'x'});
    }

    // Writes the file and records the same chunk in the layout, so the world on disk and the
    // expected picture stay in step. Tests should add sound chunks through here.
    void place(std::int64_t x, std::int64_t y, const Chunk &chunk) {
        qw::write_chunk(world, chunk_file_name(x, y), chunk);
        layout.placed[{x, y}] = chunk;
    }

    std::vector<std::uint8_t> expected(int scale) const {
        return expected_map(layout, -1, -1, 1, 0, scale);
    }

    qw::TempDir dir;
    // Initialised from dir, so dir has to stay declared above it: members are built in the order
    // of declaration.
    std::string world = dir.path() + "/w";
    std::string tiles;
    Layout layout;
};

const std::string KNOWN_WORLD_NOTE =
    "quon-world: 2 chunks are damaged (drawn magenta); skipped 1 entry that is not a chunk "
    "file; see 'quon-world check'\n";

// Scales 1 and 2 check the flat colours, 8 the average of 2 x 2 texels for each pixel, and 16 the
// texels one to one. The layout is the same throughout, so a failure at just one scale points to
// that way of drawing.
TEST_F(KnownWorld, MapMatchesTheGamesPictureAtEveryScale) {
    const std::string before = qw::snapshot(world);
    for (int scale : {1, 2, 8, 16}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string out = dir.path() + "/map" + std::to_string(scale) + ".png";
        const ToolResult r =
            run_tool({"map", world, "-o", out, "--scale", std::to_string(scale), "--tiles", tiles});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, KNOWN_WORLD_NOTE);
        expect_pixels(qw::read_png_rgb(out), 3 * CHUNK_SIZE * scale, 2 * CHUNK_SIZE * scale,
                      expected(scale));
    }
    EXPECT_EQ(qw::snapshot(world), before) << "map must leave the world as it was";
}

// With no scale given the map is drawn at 1. The note about damaged chunks must go to stderr,
// since one stray byte on stdout would break the comparison with the file.
TEST_F(KnownWorld, StdoutGetsTheSamePictureAsAFile) {
    const ToolResult file = run_tool({"map", world, "-o", dir.path() + "/m.png", "-t", tiles});
    ASSERT_EQ(file.status, 0) << file.err;
    const ToolResult piped = run_tool({"map", world, "-o", "-", "-t", tiles});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, KNOWN_WORLD_NOTE);
    const qw::Bytes bytes = qw::read_bytes(dir.path() + "/m.png");
    EXPECT_EQ(piped.out, std::string(bytes.begin(), bytes.end()));
    expect_pixels(qw::decode_png_rgb(piped.out), 3 * CHUNK_SIZE, 2 * CHUNK_SIZE, expected(1));
    struct stat st;
    EXPECT_NE(lstat((dir.path() + "/-").c_str(), &st), 0) << "'-' is stdout, not a file";
}

// The world and tileset are the ones that draw without trouble in the other tests, so the terminal
// on stdout is the reason for the refusal. Nothing may reach it, not even the start of a picture.
TEST_F(KnownWorld, RefusesToWriteAPictureToATerminal) {
    const ToolResult r = qw::run_tool_tty_stdout({"map", world, "-o", "-", "-t", tiles});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "quon-world: refusing to write a PNG picture to a terminal; redirect stdout or give "
              "-o FILE\n");
}

TEST_F(KnownWorld, TilesetIsReadOnlyWhereItIsDrawn) {
    // The default tileset, the game's, is needed from scale 8 on. A build tree's tool, which
    // has no installed tileset, takes it from the working directory, where there is none yet.
    const ToolResult missing = run_tool({"map", world, "-o", "m.png", "-s", "8"}, dir.path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("quon-world: cannot read the tileset: assets/tiles.png"))
        << missing.err;

    // Scale 4 is below TILESET_MIN_SCALE, so the map succeeds in the same directory where scale 8
    // has just failed for want of a tileset.
    const ToolResult flat = run_tool({"map", world, "-o", "m.png", "-s", "4"}, dir.path());
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(qw::read_png_rgb(dir.path() + "/m.png").rgb, expected(4));

    // In the project root it is assets/tiles.png in the working directory.
    mkdir((dir.path() + "/assets").c_str(), 0755);
    // Moves the file, so `tiles` names nothing from here on. The move has to come after the first
    // run, which depends on assets/tiles.png being absent.
    rename(tiles.c_str(), (dir.path() + "/assets/tiles.png").c_str());
    const ToolResult r = run_tool({"map", world, "-o", "m.png", "-s", "16"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qw::read_png_rgb(dir.path() + "/m.png").rgb, expected(16));
}

// Runs each failing command and checks its status, its single line of error and that nothing was
// left behind. An output that cannot be written gives 1, while a bad world, tileset or size, or an
// output inside the world, gives 2. That difference lets the last rows, which have two faults at
// once, show which check came first.
TEST_F(KnownWorld, ErrorsLeaveNoPictureAndTheOutputIsCheckedFirst) {
    const std::string chunks = chunks_dir(world);
    const std::string out = dir.path() + "/out";  // every output of these cases goes here
    mkdir(out.c_str(), 0755);
    mkdir((out + "/sub").c_str(), 0755);
    qw::write_bytes(dir.path() + "/not.png", {'n', 'o', 'p', 'e'});
    // Chunks 0 and 40 apart: too big at scale 16.
    const std::string wide = dir.path() + "/wide";
    qw::make_world(wide);
    qw::write_chunk(wide, "0_0.chunk", generate_chunk(0, 0));
    qw::write_chunk(wide, "40_0.chunk", generate_chunk(40, 0));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Several parent directories are missing, so the output cannot be created and the tool must
    // not make them either.
    const std::string no_dir = out + "/no/such/dir.png";
    std::vector<Case> cases = {
        {{"map", dir.path() + "/absent", "-o", out + "/a.png", "-t", tiles},
         2,
         "quon-world: " + dir.path() + "/absent: No such file or directory"},
        {{"map", world, "-o", out + "/b.png", "-s", "16", "-t", dir.path() + "/none.png"},
         2,
         "quon-world: cannot read the tileset: " + dir.path() + "/none.png"},
        {{"map", world, "-o", out + "/c.png", "-s", "16", "-t", dir.path() + "/not.png"},
         2,
         "quon-world: cannot read the tileset: " + dir.path() + "/not.png: not a readable PNG"},
        {{"map", world, "-o", out + "/d.png", "-s", "16", "-t", dir.path()},
         2,
         "quon-world: cannot read the tileset: " + dir.path() + ": not a regular file"},
        {{"map", wide, "-o", out + "/e.png", "-s", "16"}, 2, "quon-world: the map would be "},
        {{"map", world, "-o", chunks + "/m.png", "-t", tiles},
         2,
         "quon-world: " + chunks + "/m.png: refusing to write into the world"},
        {{"map", world, "-o", world + "/m.png", "-t", tiles},
         2,
         "quon-world: " + world + "/m.png: refusing to write into the world"},
        {{"map", world, "-o", out + "/sub", "-t", tiles},
         1,
         "quon-world: " + out + "/sub: Is a directory"},
        // The output is checked before the world, the tileset and the map's size.
        {{"map", world, "-o", no_dir, "-t", tiles},
         1,
         "quon-world: " + no_dir + ": No such file or directory"},
        {{"map", dir.path() + "/absent", "-o", no_dir},
         1,
         "quon-world: " + no_dir + ": No such file or directory"},
        {{"map", world, "-o", no_dir, "-s", "16", "-t", dir.path() + "/none.png"},
         1,
         "quon-world: " + no_dir + ": No such file or directory"},
        {{"map", wide, "-o", no_dir, "-s", "16"},
         1,
         "quon-world: " + no_dir + ": No such file or directory"},
    };
    // A link outside the world to a chunk file inside it.
    symlink((chunks + "/0_0.chunk").c_str(), (dir.path() + "/link.png").c_str());
    // The link's own path is outside the world, so comparing path prefixes would let it through;
    // the target has to be resolved before the refusal.
    cases.push_back({{"map", world, "-o", dir.path() + "/link.png", "-t", tiles},
                     2,
                     "quon-world: " + dir.path() + "/link.png: refusing to write into the world"});
    const std::string before = qw::snapshot(world);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = qw::lines_of(r.err);
        // Exactly one line, so the note about damaged chunks must not appear beside the error.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_TRUE(lines[0].starts_with(c.message)) << r.err;
        // The directory is checked after each command, not once at the end, so a leftover is
        // reported under the command that made it.
        EXPECT_EQ(names_in(out), std::vector<std::string>{"sub"})
            << "no picture and no temporary file";
    }
    EXPECT_EQ(qw::snapshot(world), before);
}

// Covers a failed run over an old picture, a successful run through a link, and the mode of the
// file that results. The runs share old.png, so their order matters: its old bytes must be checked
// before the second run replaces them.
TEST_F(KnownWorld, ThePictureReplacesTheOutputOnlyWhenWhole) {
    const std::string out = dir.path() + "/out";
    mkdir(out.c_str(), 0755);
    const std::string old_map = out + "/old.png";
    qw::write_bytes(old_map, {'o', 'l', 'd'});
    // A failed map leaves the old picture as it was.
    const ToolResult failed =
        run_tool({"map", world, "-o", old_map, "-s", "16", "-t", dir.path() + "/none.png"});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(qw::read_bytes(old_map), qw::Bytes({'o', 'l', 'd'}));
    // A link to it stays a link; the picture replaces what it points to.
    const std::string link = out + "/link.png";
    // The target is relative and is resolved from the link's own directory, `out`, not from the
    // working directory of the test or the tool.
    symlink("old.png", link.c_str());
    const ToolResult r = run_tool({"map", world, "-o", link, "-t", tiles});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    // lstat looks at the link itself. Renaming the new picture over the link's path would have
    // turned it into a regular file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(qw::read_png_rgb(old_map).rgb, expected(1));
    // Just the link and its target: a temporary file left in the same directory would show here.
    EXPECT_EQ(names_in(out), std::vector<std::string>({"link.png", "old.png"}));
    // A new picture is made as a plain create makes a file, within the umask.
    ASSERT_EQ(stat(old_map.c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the expected mode is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(KnownWorld, AnOutputThatIsNoRegularFileIsWrittenInPlace) {
    // As /dev/null or a FIFO: renaming a file over it would replace it.
    const std::string out = dir.path() + "/out";
    mkdir(out.c_str(), 0755);
    const std::string fifo = out + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string bytes;
    // The reader needs its own thread: opening a FIFO for reading waits for a writer, and a plain
    // open for writing waits for a reader. It reads until the tool closes its end. Stream-buffer
    // iterators keep whitespace bytes, which formatted reading would drop.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const ToolResult r = run_tool({"map", world, "-o", fifo, "-t", tiles});
    // Joining must come before `bytes` is looked at: the thread writes to it, and nothing else
    // guards it.
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    expect_pixels(qw::decode_png_rgb(bytes), 3 * CHUNK_SIZE, 2 * CHUNK_SIZE, expected(1));
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    // The path must still be a FIFO; a rename over it would have left a regular file there.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(names_in(out), std::vector<std::string>{"pipe"});
}

TEST(Map, AnInterruptedMapLeavesNoTemporaryFile) {
    // 16 x 16 chunks at scale 16, 8192 pixels a side: long enough to be stopped midway.
    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    qw::make_world(world);
    // 16 chunks * 32 tiles * 16 pixels is 8192 a side, or 67108864 pixels in all, exactly the most
    // that is allowed. A larger world would be refused before any drawing.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            qw::write_chunk(world, chunk_file_name(x, y), generate_chunk(x, y));
    const std::string out = dir.path() + "/out";
    mkdir(out.c_str(), 0755);
    // Both rounds use the same directory. The second waits for a file to appear in it, so it
    // depends on the first having left it empty.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const pid_t pid =
            qw::start_tool({"map", world, "-o", out + "/m.png", "-s", "16", "-t", QUON_TILESET});
        // The temporary file is made before anything is drawn.
        while (names_in(out).empty()) usleep(1000);
        // Sent as soon as a file is seen in `out`, so there is something to clean up when the
        // signal arrives.
        kill(pid, sig);
        int status = 0;
        // waitpid can return -1 when a signal interrupts it, so it is repeated until the child has
        // been collected.
        while (waitpid(pid, &status, 0) < 0) {
        }
        // The tool must end by the signal itself, not by an ordinary exit after cleaning up, so
        // that whoever started it can see it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(names_in(out), std::vector<std::string>{});
    }
}

TEST(Map, WorldWithNothingToDrawExitsOne) {
    qw::TempDir dir;
    const std::string chunks = qw::make_world(dir.path() + "/w");
    const std::string out = dir.path() + "/m.png";
    // Neither a world with no chunk files nor one whose chunk files are all damaged.
    const ToolResult empty = run_tool({"map", dir.path() + "/w", "-o", out});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "quon-world: " + chunks + ": no chunk files to draw\n");
    // Ten bytes are too few for a chunk. The file is added to the same world after the empty run,
    // and the answer must stay the same: a map of damaged chunks alone is not drawn.
    qw::write_bytes(chunks + "/0_0.chunk", qw::Bytes(10, 0));
    const ToolResult damaged = run_tool({"map", dir.path() + "/w", "-o", out});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "quon-world: " + chunks + ": no chunk files to draw\n");
    struct stat st;
    // lstat must fail: neither of the two runs may leave a picture at the output path.
    EXPECT_NE(lstat(out.c_str(), &st), 0);
}

// A sum of channel differences this large reads as another colour at a glance.
constexpr int CONTRAST = 90;

// The channels are widened to int before subtracting, so the result cannot wrap; it runs from 0 to
// 765. The flat green (40, 170, 60) and tan (150, 130, 80) are 110 + 40 + 20 = 170 apart, well
// over CONTRAST.
int distance(Rgb a, Rgb b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(int{a[c]} - int{b[c]});
    return d;
}

TEST(MapColours, TreesGroundDamagedAndMissingChunksStandApart) {
    // Chunk (0, 0) as generated, plus a tree planted at tile (3, 5); (1, 0) damaged, (0, 1)
    // never saved, (1, 1) generated. Drawn with the game's own tileset.
    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    const std::string chunks = qw::make_world(world);
    Chunk planted = generate_chunk(0, 0);
    planted.tiles[3][5] = tree_tile;
    qw::write_chunk(world, "0_0.chunk", planted);
    // A file of 32 bytes is not the size of a chunk, so this place counts as damaged.
    qw::write_bytes(chunks + "/1_0.chunk", qw::Bytes(CHUNK_SIZE, 1));
    qw::write_chunk(world, "1_1.chunk", generate_chunk(1, 1));

    for (int scale : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const ToolResult r =
            run_tool({"map", world, "-o", "-", "-s", std::to_string(scale), "-t", QUON_TILESET});
        // ASSERT, because output from a failed run could not be decoded and measured below.
        ASSERT_EQ(r.status, 0) << r.err;
        const qw::DecodedPng png = qw::decode_png_rgb(r.out);
        ASSERT_EQ(png.width, 2 * CHUNK_SIZE * scale);
        // The average over tile (tx, ty)'s block of pixels.
        const auto tile = [&](int tx, int ty) {
            // Summed as int, since a block of 16 x 16 pixels can reach 65280 in a channel, far
            // past a byte. Dividing by scale twice is dividing by the number of pixels, rounded
            // down.
            std::array<int, 3> sum{0, 0, 0};
            for (int y = ty * scale; y < (ty + 1) * scale; ++y)
                for (int x = tx * scale; x < (tx + 1) * scale; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += png.rgb[(static_cast<std::size_t>(y) * png.width + x) * 3 + c];
            Rgb avg;
            for (int c = 0; c < 3; ++c) avg[c] = static_cast<std::uint8_t>(sum[c] / scale / scale);
            return avg;
        };
        // Relies on the generator placing a tree at tile (16, 16) of a chunk and none at (4, 5),
        // which is right beside the planted one.
        const Rgb planted_tree = tile(3, 5), generated_tree = tile(16, 16), ground = tile(4, 5);
        // Tile (35, 3) falls in chunk (1, 0), the damaged one, and tile (3, 35) in chunk (0, 1),
        // which has no file.
        const Rgb damaged = tile(CHUNK_SIZE + 3, 3), missing = tile(3, CHUNK_SIZE + 3);
        EXPECT_EQ(planted_tree, generated_tree);
        EXPECT_EQ(tile(CHUNK_SIZE + 16, CHUNK_SIZE + 16), generated_tree);
        // All six pairs that the four looks can form, so a changed colour is measured against each
        // of the others.
        const std::vector<std::pair<const char *, std::pair<Rgb, Rgb>>> pairs = {
            {"damaged/missing", {damaged, missing}},   {"damaged/ground", {damaged, ground}},
            {"damaged/tree", {damaged, planted_tree}}, {"missing/ground", {missing, ground}},
            {"missing/tree", {missing, planted_tree}}, {"tree/ground", {planted_tree, ground}},
        };
        for (const auto &[name, pair] : pairs) {
            // From scale 8 on trees and ground are the tileset's own: told apart by their
            // colours, not by a contrast chosen here.
            const int want =
                scale >= TILESET_MIN_SCALE && std::string(name) == "tree/ground" ? 1 : CONTRAST;
            // A wanted distance of 1 just means that the two averages are not the same colour.
            EXPECT_GE(distance(pair.first, pair.second), want) << name;
        }
    }
}

TEST(MapColours, HelpListsEveryColourAsDrawn) {
    const std::string help = run_tool({"map", "--help"}).out;
    const std::vector<std::pair<const char *, MapColour>> legend = {
        {"green", {40, 170, 60}},   {"tan", {150, 130, 80}},   {"black", {0, 0, 0}},
        {"white", {255, 255, 255}}, {"slate", MISSING_COLOUR}, {"magenta", DAMAGED_COLOUR},
    };
    for (const auto &[name, c] : legend) {
        char line[64];
        // The row is built in the help's own column layout, for example "  green    40 170  60  ".
        // The two spaces at the end stop a number from matching the start of a longer one.
        std::snprintf(line, sizeof line, "  %-7s %3d %3d %3d  ", name, c.r, c.g, c.b);
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    // And every row of the table of kinds, with what it names, so a new kind is checked too.
    for (const TileKind &k : TILE_KINDS) {
        char line[64];
        std::snprintf(line, sizeof line, "  %-7s %3d %3d %3d  ", k.colour_name, k.map_colour.r,
                      k.map_colour.g, k.map_colour.b);
        const std::size_t at = help.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        // The search starts at the colour's row, so a mention of the kind earlier in the help does
        // not count.
        EXPECT_NE(help.find(k.name, at), std::string::npos) << k.name;
    }
    // The expected text is built with known_types_text(), so the help has to follow when the range
    // of known types changes.
    EXPECT_NE(help.find("a tile of a type outside " + known_types_text()), std::string::npos);
}

// Chunks (0, 0), (1, 0) and (5, 5), and a damaged (2, 0).
class SpreadWorld : public testing::Test {
  protected:
    // Leaves most of the box from (0, 0) to (5, 5) empty, with a row of three touching chunks at
    // one corner and a single chunk at the other.
    void SetUp() override {
        const std::string chunks = qw::make_world(world);
        for (auto [x, y] : {Coord{0, 0}, Coord{1, 0}, Coord{5, 5}}) {
            Chunk c = generate_chunk(x, y);
            // Puts the tree at (0, 1), (1, 1) and (5, 6) in turn, so a chunk drawn in another's
            // place fails the comparison.
            c.tiles[x][y + 1] = tree_tile;  // tells the chunks apart
            qw::write_chunk(world, chunk_file_name(x, y), c);
            layout.placed[{x, y}] = c;
        }
        qw::write_bytes(chunks + "/2_0.chunk", qw::Bytes(3, 0));
        layout.damaged.insert({2, 0});
    }

    qw::TempDir dir;
    std::string world = dir.path() + "/w";
    Layout layout;
};

// The region alone sets the picture's size, even where it reaches past the saved chunks: 0,-2,5,5
// is 6 x 8 chunks, or 384 x 512 pixels at scale 2. The damage note appears only if the damaged
// chunk (2, 0) lies inside. No smaller region is suggested when one was given, however empty the
// picture is.
TEST_F(SpreadWorld, RegionMapsJustThoseChunks) {
    struct Case {
        std::string region;  // X0,Y0,X1,Y1
        std::int64_t x0, y0, x1, y1;
        std::string err;
    };
    const std::string damaged_note =
        "quon-world: 1 chunk is damaged (drawn magenta); see 'quon-world check'\n";
    const std::vector<Case> cases = {
        {"0,0,1,0", 0, 0, 1, 0, ""},
        {"-1,-1,0,0", -1, -1, 0, 0, ""},
        {"5,5,5,5", 5, 5, 5, 5, ""},
        {"1,0,2,0", 1, 0, 2, 0, damaged_note},
        {"0,-2,5,5", 0, -2, 5, 5, damaged_note},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.region);
        const ToolResult r = run_tool({"map", world, "-o", "-", "--region", c.region, "-s", "2"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        const int w = static_cast<int>(c.x1 - c.x0 + 1) * CHUNK_SIZE * 2;
        const int h = static_cast<int>(c.y1 - c.y0 + 1) * CHUNK_SIZE * 2;
        expect_pixels(qw::decode_png_rgb(r.out), w, h,
                      expected_map(layout, c.x0, c.y0, c.x1, c.y1, 2));
    }
    // This region holds only the damaged chunk (2, 0), so there is nothing sound to draw and the
    // run ends with 1.
    const ToolResult none = run_tool({"map", world, "-o", "-", "-r", "2,0,4,4"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "quon-world: " + chunks_dir(world) +
                            ": no chunk files to draw in --region 2,0,4,4\n");
}

TEST_F(SpreadWorld, AMostlyEmptyMapSaysSoAndSuggestsARegion) {
    const ToolResult r = run_tool({"map", world, "-o", dir.path() + "/m.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The box is 6 x 6 = 36 chunks. The damaged one counts as saved, which makes 4, and it also
    // belongs to the largest touching group, (0, 0) to (2, 0), whose box becomes the suggested
    // region.
    EXPECT_EQ(qw::lines_of(r.err),
              std::vector<std::string>(
                  {"quon-world: 4 of 36 chunks in the map are saved; 32 are empty: try --region "
                   "0,0,2,0",
                   "quon-world: 1 chunk is damaged (drawn magenta); see 'quon-world check'"}));
    expect_pixels(qw::read_png_rgb(dir.path() + "/m.png"), 6 * CHUNK_SIZE, 6 * CHUNK_SIZE,
                  expected_map(layout, 0, 0, 5, 5, 1));
    // -q drops the suggestion but not the damage note, which still tells the user that the picture
    // is incomplete.
    const ToolResult quiet = run_tool({"map", world, "-o", dir.path() + "/m.png", "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err,
              "quon-world: 1 chunk is damaged (drawn magenta); see 'quon-world check'\n");
}

// A diagonal of touching chunks is one group whose box is the whole map: most of the box is
// empty, but no smaller region shows that group, so nothing is suggested.
TEST(Map, SuggestsNoRegionWhenTheLargestGroupFillsTheBox) {
    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    qw::make_world(world);
    // Chunks (0, 0) to (3, 3) along the diagonal fill 4 of 16 places and touch only at their
    // corners, so corners must count as touching for them to be one group.
    for (std::int64_t k = 0; k < 4; ++k)
        qw::write_chunk(world, chunk_file_name(k, k), generate_chunk(k, k));
    const ToolResult r = run_tool({"map", world, "-o", dir.path() + "/m.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Map, RefusesATooBigMapNamingTheLimitAndAScaleThatFits) {
    // The two ends of the coordinate range. A map from MIN to MAX is 2^64 chunks wide, which does
    // not fit in 64 bits, so the size check must not wrap round to a small width that looks
    // allowed.
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::vector<Coord> chunks;
        std::vector<std::string> options;
        // Compared with the end of the error line, so the rows at MIN and MAX can leave out the
        // huge sizes and give only the closing words.
        std::string message;
    };
    const std::string side = "over the limit of 16384 pixels a side";
    const std::string total = "over the limit of 67108864 pixels (64 Mpx) in all";
    // Used when both limits are broken at once: 129 chunks at scale 4 are 16512 pixels a side,
    // over 16384, and their square is over the total as well. Scale 2 would still be 8256 squared,
    // about 68.2 million, so only 1 fits.
    const std::string both =
        "over the limits of 16384 pixels a side and 67108864 pixels (64 Mpx) in all";
    // 41 chunks are 1312 pixels at scale 1: 12 fits 16384 (15744), 13 does not (17056).
    // One chunk at 512 is 16384 a side but 256 Mpx; at 256 it is 64 Mpx, just allowed.
    const std::vector<Case> cases = {
        {{{0, 0}, {40, 0}},
         {"-s", "16"},
         "20992 x 512 pixels at scale 16 (41 x 1 chunks), " + side + "; --scale 12 would fit"},
        {{{0, 0}},
         {"-s", "512"},
         "16384 x 16384 pixels at scale 512 (1 x 1 chunks, 268435456 pixels in all), " + total +
             "; --scale 256 would fit"},
        {{{0, 0}},
         {"-s", "16", "--region", "0,0,16,15"},
         "8704 x 8192 pixels at scale 16 (17 x 16 chunks, 71303168 pixels in all), " + total +
             "; --scale 15 would fit"},
        {{{0, 0}, {0, 600}},
         {},
         "32 x 19232 pixels at scale 1 (1 x 601 chunks), " + side +
             "; it does not fit even at --scale 1"},
        {{{0, 0}},
         {"-s", "4", "--region", "0,0,128,128"},
         "16512 x 16512 pixels at scale 4 (129 x 129 chunks), " + both + "; --scale 1 would fit"},
        {{{MIN, MIN}, {MAX, MAX}}, {}, "; it does not fit even at --scale 1"},
        {{{MIN, 0}, {MAX, 0}}, {"-s", "3"}, "; it does not fit even at --scale 1"},
    };
    // Each case gets a directory of its own, so the count of entries at the end covers just that
    // case's chunks.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.chunks) + " " + testing::PrintToString(c.options));
        qw::TempDir dir;
        const std::string world = dir.path() + "/w";
        qw::make_world(world);
        for (auto [x, y] : c.chunks)
            qw::write_chunk(world, chunk_file_name(x, y), generate_chunk(x, y));

        const std::string out = dir.path() + "/m.png";
        std::vector<std::string> args = {"map", world, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult r = run_tool(args);
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(qw::lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("quon-world: the map would be ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(c.message + "\n")) << r.err;
        // The 2 are the world and its directory of chunks; each chunk adds one file. Anything more
        // would be a picture or a temporary file left by the refused run.
        EXPECT_EQ(names_in(dir.path()).size(), 2 + c.chunks.size())
            << "only the world: " << testing::PrintToString(names_in(dir.path()));
    }
}

TEST(Map, ShowsProgressOnlyOnATerminalAndUnlessQuiet) {
    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    qw::make_world(world);
    // 301 files fill 15 rows of 20 and one place in a sixteenth. The count is deliberately not a
    // multiple of 100, and the box is nearly full, so no region is suggested on stderr.
    for (int i = 0; i < 301; ++i)
        qw::write_chunk(world, chunk_file_name(i % 20, i / 20), generate_chunk(i % 20, i / 20));

    const std::vector<std::string> args = {"map", world, "-o", dir.path() + "/m.png"};
    const ToolResult tty = qw::run_tool_tty_stderr(args);
    EXPECT_EQ(tty.status, 0) << tty.err;
    // Progress is shown at each hundred and once more at the full count. The carriage return lets
    // each report overwrite the last, and the newline at the end leaves the terminal on a fresh
    // line.
    EXPECT_EQ(tty.err,
              "\rreading chunks: 100/301\rreading chunks: 200/301\rreading chunks: "
              "300/301\rreading chunks: 301/301\n");

    const ToolResult file = run_tool(args);
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err, "");

    std::vector<std::string> quiet = args;
    quiet.push_back("-q");
    const ToolResult q = qw::run_tool_tty_stderr(quiet);
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.err, "");
    // The quiet run must still draw the map: 20 chunks across are 640 pixels at scale 1.
    EXPECT_EQ(qw::read_png_rgb(dir.path() + "/m.png").width, 20 * CHUNK_SIZE);
}

}  // namespace
