// Drawing of the loaded chunks and the player from the tileset.
#include <gtest/gtest.h>

#include <cstdint>

#include "fake_raylib.h"
#include "game/game.h"
#include "player/player.h"
#include "test_support.h"
#include "tiles/tileset.h"
#include "world/generator.h"
#include "world/world_draw.h"

namespace {

// Color is a plain C struct without an operator==, so the channels are compared one by one, alpha
// included.
bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Searches in draw order and gives the first match, or null when nothing was drawn there. Exact
// float comparison works because the positions asked for are whole pixels. The pointer goes into
// the recorded list, so use it before anything more is drawn.
const fake::TextureDraw *draw_at(float x, float y) {
    for (const fake::TextureDraw &d : fake::state.textures)
        if (d.position.x == x && d.position.y == y) return &d;
    return nullptr;
}

class Draw : public ::testing::Test {
  protected:
    // The record is cleared first, since the tests count draws from zero. The texture has id 9 and
    // is 448 by 48 pixels, which makes 28 columns and 3 rows of 16-pixel cells.
    void SetUp() override {
        fake::reset();
        tilemap_image = Texture2D{9, 448, 48, 1, 7};
    }
};

TEST_F(Draw, DrawTileTakesTheCellOfTheTileset) {
    // The cell is given in tiles and the position in pixels: cell (1, 2) becomes source (16, 32),
    // while (32, 48) is passed through unscaled.
    draw_tile(WHITE, Vector2{1, 2}, Vector2{32, 48});
    draw_tile(Color{17, 87, 30, 255}, Vector2{0, 0}, Vector2{-5, 7});
    ASSERT_EQ(fake::state.textures.size(), 2u);
    const fake::TextureDraw &a = fake::state.textures[0];
    EXPECT_EQ(a.texture.id, 9u);
    EXPECT_EQ(a.source.x, 16.0f);
    EXPECT_EQ(a.source.y, 32.0f);
    EXPECT_EQ(a.source.width, 16.0f);
    EXPECT_EQ(a.source.height, 16.0f);
    EXPECT_EQ(a.position.x, 32.0f);
    EXPECT_EQ(a.position.y, 48.0f);
    const fake::TextureDraw &b = fake::state.textures[1];
    EXPECT_EQ(b.source.x, 0.0f);
    EXPECT_EQ(b.source.y, 0.0f);
    EXPECT_EQ(b.position.x, -5.0f);
    EXPECT_TRUE(same(b.tint, Color{17, 87, 30, 255}));
}

TEST_F(Draw, ChunksArePlacedByTheirKeyAndNothingIsSkipped) {
    World w;
    Chunk chunk = generate_chunk(5, 5);  // its own coordinates play no part
    // Row 4 lies below the 48-pixel-high image, yet source y is expected to be 4 * 16 = 64: the
    // cell is not clamped to the texture.
    chunk.tiles[0][0] = Tile{3, 4, {10, 20, 30, 40}, FOLIAGE, 0, 0};
    chunk.tiles[31][31].type = static_cast<TileType>(7);
    chunk.tiles[2][3].type = NOTHING;
    w.chunks.emplace(ChunkCoord{-1, 0}, chunk);

    draw_world(w);
    // 32 * 32 = 1024 tiles, less the one set to NOTHING.
    ASSERT_EQ(fake::state.textures.size(), 1023u);
    // Key x of -1 puts the left edge at -1 * 32 * 16 = -512 pixels.
    const fake::TextureDraw *first = draw_at(-512, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->source.x, 48.0f);
    EXPECT_EQ(first->source.y, 64.0f);
    EXPECT_TRUE(same(first->tint, Color{10, 20, 30, 40}));
    EXPECT_NE(draw_at(-16, 496), nullptr) << "type 7 is drawn";
    EXPECT_EQ(draw_at(-512 + 2 * 16, 3 * 16), nullptr) << "NOTHING is not";
    // Local tile (16, 16) holds the generator's tree, untouched by the edits above.
    const fake::TextureDraw *tree = draw_at(-512 + 16 * 16, 16 * 16);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->source.x, 0.0f);
    EXPECT_EQ(tree->source.y, 16.0f);
    EXPECT_TRUE(same(tree->tint, tree_tile.tint));

    // Every draw is one whole cell on the tile grid, and each tile drawn once.
    for (const fake::TextureDraw &d : fake::state.textures) {
        EXPECT_EQ(d.texture.id, 9u);
        EXPECT_EQ(d.source.width, 16.0f);
        EXPECT_EQ(d.source.height, 16.0f);
        const auto px = static_cast<std::int64_t>(d.position.x);
        const auto py = static_cast<std::int64_t>(d.position.y);
        EXPECT_TRUE(px >= -512 && px < 0 && py >= 0 && py < 512 && px % 16 == 0 && py % 16 == 0);
    }

    // Drawing again draws the same and changes nothing.
    const auto before = fake::state.textures.size();
    draw_world(w);
    // The record was not cleared in between, so an identical second pass doubles it.
    EXPECT_EQ(fake::state.textures.size(), 2 * before);
    EXPECT_EQ(test::field(w.chunks.at(ChunkCoord{-1, 0}).x), 5);
    EXPECT_EQ(w.chunks.size(), 1u);
}

TEST_F(Draw, EmptyWorldDrawsNothing) {
    World w;
    draw_world(w);
    EXPECT_TRUE(fake::state.textures.empty());
}

TEST_F(Draw, PlayerIsDrawnLastFromItsCellInDarkBlue) {
    // draw() takes no arguments and works on the global world and player, so both are set here.
    world = World{};
    world.chunks.emplace(ChunkCoord{0, 0}, generate_chunk(0, 0));
    player = Player{};
    player.pos = Vector2{160, 176};
    draw();
    // 1024 tiles and the player, whose draw must be the last.
    ASSERT_EQ(fake::state.textures.size(), 1025u);
    const fake::TextureDraw &last = fake::state.textures.back();
    EXPECT_EQ(last.source.x, 27 * 16.0f);
    EXPECT_EQ(last.source.y, 0.0f);
    EXPECT_EQ(last.position.x, 160.0f);
    EXPECT_EQ(last.position.y, 176.0f);
    EXPECT_TRUE(same(last.tint, Color{0, 82, 172, 255}));
    // The global outlives this test; emptying it keeps the chunk from later ones.
    world = World{};
}

}  // namespace
