// quon-world map: the picture of a known world against pixels worked out here from the
// fixture tileset, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>

#include "png_io.h"
#include "support.h"
#include "world/generator.h"
#include "world/paths.h"

namespace {

using qw::run_tool;
using qw::ToolResult;

constexpr int CELL = 16;
constexpr int TILES_W = 3 * CELL;  // 3 x 3 cells
constexpr int TILES_H = 3 * CELL;

struct Texel {
    std::uint64_t r, g, b, a;
};

// No two neighbours alike, so a shifted or mirrored cell shows. Cell (0, 1), the tree's,
// mixes transparent, half and fully opaque texels.
Texel fixture_texel(int x, int y) {
    Texel t{(x * 37u + y * 11u) % 256, (x * 5u + y * 29u + 7) % 256, (x * 13u + y * y) % 256, 255};
    if (x / CELL == 0 && y / CELL == 1) t.a = (x + y) % 4 == 0 ? 0 : x % 3 == 0 ? 128 : 255;
    return t;
}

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

// What the game shows for the texels of cell (cx, cy) from (x0, y0) to (x1, y1) exclusive
// drawn with a tint over black, averaged: texel colour times texel alpha times tint times
// tint alpha, each over 255, rounded to nearest. Texels outside the tileset are transparent.
Rgb shown(const Tile &tile, int x0, int y0, int x1, int y1) {
    std::uint64_t sum[3] = {0, 0, 0};
    std::uint64_t count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            ++count;
            const std::int64_t tx = tile.atlas_x * CELL + x, ty = tile.atlas_y * CELL + y;
            if (tx < 0 || ty < 0 || tx >= TILES_W || ty >= TILES_H) continue;
            const Texel t = fixture_texel(static_cast<int>(tx), static_cast<int>(ty));
            sum[0] += t.r * t.a;
            sum[1] += t.g * t.a;
            sum[2] += t.b * t.a;
        }
    const std::uint64_t tint[3] = {tile.tint.r, tile.tint.g, tile.tint.b};
    const std::uint64_t den = count * 255 * 255 * 255;
    Rgb out;
    for (int c = 0; c < 3; ++c) {
        const std::uint64_t num = sum[c] * tint[c] * tile.tint.a;
        out[c] = static_cast<std::uint8_t>((2 * num + den) / (2 * den));
    }
    return out;
}

// Chunks (-1, 0), (0, 0) and, under the name 1_-1.chunk, a file holding chunk (9, 9): the
// map spans chunks -1..1 by -1..0, with no chunk saved at (-1, -1) and (0, -1) and (1, 0).
// Beside them entries that are not drawable chunk files, one far outside that span.
class KnownWorld : public testing::Test {
  protected:
    void SetUp() override {
        tiles = write_fixture_tileset(dir.path() + "/tiles.png");
        const std::string chunks = qw::make_world(world);

        Chunk c = generate_chunk(0, 0);
        c.tiles[1][0].type = NOTHING;
        c.tiles[2][0] = {0, 1, {200, 100, 50, 128}, WALL, 0, 0};
        c.tiles[3][0] = {99, 0, {255, 255, 255, 255}, FOLIAGE, 0, 0};  // outside the tileset
        c.tiles[4][0] = {2, 0, {255, 255, 255, 255}, static_cast<TileType>(7), 0, 0};
        c.tiles[5][0] = {-1, 2, {255, 255, 255, 255}, FOLIAGE, 0, 0};
        c.tiles[6][0] = {2, 2, {255, 0, 255, 255}, FOLIAGE, 0, 0};
        c.tiles[31][31] = tree_tile;
        place(0, 0, c);

        Chunk left = generate_chunk(-1, 0);
        left.tiles[0][31] = tree_tile;
        place(-1, 0, left);

        Chunk stray = generate_chunk(9, 9);
        stray.tiles[0][0] = {2, 1, {255, 255, 255, 255}, FOLIAGE, 0, 0};
        place(1, -1, stray);

        qw::write_bytes(chunks + "/3_3.chunk", qw::Bytes(100, 7));
        qw::write_chunk(world, "-50_-50.chunk.damaged", generate_chunk(-50, -50));
        qw::write_bytes(chunks + "/notes.txt", {'x'});
    }

    void place(std::int64_t x, std::int64_t y, const Chunk &chunk) {
        qw::write_chunk(world, chunk_file_name(x, y), chunk);
        placed[{x, y}] = chunk;
    }

    // The expected picture at a scale that divides 16.
    std::vector<std::uint8_t> expected(int scale) const {
        const int w = 3 * CHUNK_SIZE * scale, h = 2 * CHUNK_SIZE * scale, span = CELL / scale;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::int64_t tx = x / scale - CHUNK_SIZE, ty = y / scale - CHUNK_SIZE;
                const std::int64_t cx = tx < 0 ? -1 : tx / CHUNK_SIZE, cy = ty < 0 ? -1 : 0;
                const auto it = placed.find({cx, cy});
                if (it == placed.end()) continue;
                const Tile &tile = it->second.tiles[tx - cx * CHUNK_SIZE][ty - cy * CHUNK_SIZE];
                if (tile.type == NOTHING) continue;
                const int px = x % scale * span, py = y % scale * span;
                const Rgb c = shown(tile, px, py, px + span, py + span);
                std::copy(c.begin(), c.end(), &rgb[(static_cast<std::size_t>(y) * w + x) * 3]);
            }
        return rgb;
    }

    qw::TempDir dir;
    std::string world = dir.path() + "/w";
    std::string tiles;
    std::map<std::pair<std::int64_t, std::int64_t>, Chunk> placed;
};

TEST_F(KnownWorld, MapMatchesTheGamesPictureAtEveryScale) {
    const std::string before = qw::snapshot(world);
    for (int scale : {1, 2, 16}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const std::string out = dir.path() + "/map" + std::to_string(scale) + ".png";
        const ToolResult r =
            run_tool({"map", world, "-o", out, "--scale", std::to_string(scale), "--tiles", tiles});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "quon-world: skipped 3 entries that are not whole chunk files; see 'quon-world "
                  "check'\n");

        const qw::DecodedPng png = qw::read_png_rgb(out);
        ASSERT_EQ(png.width, 3 * CHUNK_SIZE * scale);
        ASSERT_EQ(png.height, 2 * CHUNK_SIZE * scale);
        const std::vector<std::uint8_t> want = expected(scale);
        int wrong = 0;
        for (std::size_t i = 0; i < want.size() && wrong < 5; i += 3) {
            const Rgb got{png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]};
            const Rgb exp{want[i], want[i + 1], want[i + 2]};
            if (got == exp) continue;
            ++wrong;
            ADD_FAILURE() << "pixel (" << i / 3 % png.width << ", " << i / 3 / png.width
                          << "): got " << int{got[0]} << " " << int{got[1]} << " " << int{got[2]}
                          << ", want " << int{exp[0]} << " " << int{exp[1]} << " " << int{exp[2]};
        }
    }
    EXPECT_EQ(qw::snapshot(world), before) << "map must leave the world as it was";
}

TEST_F(KnownWorld, DefaultTilesetIsAssetsTilesPngInTheWorkingDirectory) {
    const ToolResult missing = run_tool({"map", world, "-o", "m.png"}, dir.path());
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("quon-world: cannot read the tileset: assets/tiles.png"))
        << missing.err;

    mkdir((dir.path() + "/assets").c_str(), 0755);
    rename(tiles.c_str(), (dir.path() + "/assets/tiles.png").c_str());
    const ToolResult r = run_tool({"map", world, "-o", "m.png", "-s", "16"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qw::read_png_rgb(dir.path() + "/m.png").rgb, expected(16));
}

TEST_F(KnownWorld, ErrorsLeaveNoPicture) {
    const std::string chunks = chunks_dir(world);
    qw::write_bytes(dir.path() + "/not.png", {'n', 'o', 'p', 'e'});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        std::string output;  // must not exist afterwards
    };
    std::vector<Case> cases = {
        {{"map", dir.path() + "/absent", "-o", dir.path() + "/a.png", "-t", tiles},
         2,
         "quon-world: " + dir.path() + "/absent: No such file or directory",
         dir.path() + "/a.png"},
        {{"map", world, "-o", dir.path() + "/b.png", "-t", dir.path() + "/none.png"},
         2,
         "quon-world: cannot read the tileset: " + dir.path() + "/none.png",
         dir.path() + "/b.png"},
        {{"map", world, "-o", dir.path() + "/c.png", "-t", dir.path() + "/not.png"},
         2,
         "quon-world: cannot read the tileset: " + dir.path() + "/not.png: not a readable PNG",
         dir.path() + "/c.png"},
        {{"map", world, "-o", dir.path() + "/d.png", "-t", dir.path()},
         2,
         "quon-world: cannot read the tileset: " + dir.path() + ": not a regular file",
         dir.path() + "/d.png"},
        {{"map", world, "-o", chunks + "/m.png", "-t", tiles},
         2,
         "quon-world: " + chunks + "/m.png: refusing to write into the world",
         chunks + "/m.png"},
        {{"map", world, "-o", world + "/m.png", "-t", tiles},
         2,
         "quon-world: " + world + "/m.png: refusing to write into the world",
         world + "/m.png"},
        {{"map", world, "-o", dir.path() + "/no/such/dir.png", "-t", tiles},
         1,
         "quon-world: " + dir.path() + "/no/such/dir.png: No such file or directory",
         ""},
    };
    // A link outside the world to a chunk file inside it.
    symlink((chunks + "/0_0.chunk").c_str(), (dir.path() + "/link.png").c_str());
    cases.push_back({{"map", world, "-o", dir.path() + "/link.png", "-t", tiles},
                     2,
                     "quon-world: " + dir.path() + "/link.png: refusing to write into the world",
                     ""});
    const std::string before = qw::snapshot(world);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolResult r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = qw::lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with(c.message)) << r.err;
        struct stat st;
        if (!c.output.empty()) {
            EXPECT_NE(lstat(c.output.c_str(), &st), 0);
        }
    }
    EXPECT_EQ(qw::snapshot(world), before);
}

TEST(Map, WorldWithNothingToDrawExitsOne) {
    qw::TempDir dir;
    const std::string chunks = qw::make_world(dir.path() + "/w");
    qw::write_bytes(chunks + "/0_0.chunk", qw::Bytes(10, 0));
    std::vector<std::uint8_t> white(TILES_W * TILES_H * 4, 255);
    ASSERT_TRUE(qw::write_png_rgba(dir.path() + "/t.png", TILES_W, TILES_H, white));
    const ToolResult r = run_tool(
        {"map", dir.path() + "/w", "-o", dir.path() + "/m.png", "-t", dir.path() + "/t.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(chunks + ": no chunk files to draw"), std::string::npos) << r.err;
}

TEST(Map, RefusesATooBigMapAndNamesAScaleThatFits) {
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
        int scale;
        std::string advice;
    };
    // 41 chunks are 1312 pixels at scale 1: 12 fits 16384 (15744), 13 does not (17056).
    // One chunk at 512 is 16384 a side but 256 Mpx; at 256 it is 64 Mpx, just allowed.
    const std::vector<Case> cases = {
        {{{0, 0}, {40, 0}}, 16, "; --scale 12 would fit"},
        {{{0, 0}}, 512, "; --scale 256 would fit"},
        {{{0, 0}, {0, 600}}, 1, "; it does not fit even at --scale 1"},
        {{{MIN, MIN}, {MAX, MAX}}, 1, "; it does not fit even at --scale 1"},
        {{{MIN, 0}, {MAX, 0}}, 3, "; it does not fit even at --scale 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.chunks) + " at " + std::to_string(c.scale));
        qw::TempDir dir;
        const std::string world = dir.path() + "/w";
        qw::make_world(world);
        for (auto [x, y] : c.chunks)
            qw::write_chunk(world, chunk_file_name(x, y), generate_chunk(x, y));
        std::vector<std::uint8_t> white(TILES_W * TILES_H * 4, 255);
        ASSERT_TRUE(qw::write_png_rgba(dir.path() + "/t.png", TILES_W, TILES_H, white));

        const std::string out = dir.path() + "/m.png";
        const ToolResult r = run_tool({"map", world, "-o", out, "-t", dir.path() + "/t.png",
                                       "--scale", std::to_string(c.scale)});
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(qw::lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.starts_with("quon-world: the map would be ")) << r.err;
        EXPECT_TRUE(r.err.ends_with(c.advice + "\n")) << r.err;
        struct stat st;
        EXPECT_NE(lstat(out.c_str(), &st), 0);
    }
}

TEST(Map, ShowsProgressWhenReadingManyChunksUnlessQuiet) {
    qw::TempDir dir;
    const std::string world = dir.path() + "/w";
    qw::make_world(world);
    for (int i = 0; i < 301; ++i)
        qw::write_chunk(world, chunk_file_name(i % 20, i / 20), generate_chunk(i % 20, i / 20));
    std::vector<std::uint8_t> white(TILES_W * TILES_H * 4, 255);
    ASSERT_TRUE(qw::write_png_rgba(dir.path() + "/t.png", TILES_W, TILES_H, white));

    const std::vector<std::string> args = {
        "map", world, "-o", dir.path() + "/m.png", "-t", dir.path() + "/t.png"};
    const ToolResult r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "\rreading chunks: 100/301\rreading chunks: 200/301\rreading chunks: "
              "300/301\rreading chunks: 301/301\n");

    std::vector<std::string> quiet = args;
    quiet.push_back("-q");
    const ToolResult q = run_tool(quiet);
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(qw::read_png_rgb(dir.path() + "/m.png").width, 20 * CHUNK_SIZE);
}

}  // namespace
