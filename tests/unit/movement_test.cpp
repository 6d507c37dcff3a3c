// Keyboard movement: the step cooldown, the order of the keys, and wall collision.
#include "player/movement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_raylib.h"
#include "test_support.h"
#include "tiles/tile_kinds.h"
#include "world/chunk_file.h"
#include "world/world.h"

namespace {

// Whole-tile coordinates, signed because the world extends below zero. The test multiplies them by
// 16 to get the pixel position a Player holds, so tile (10, 10) is pixel (160, 160).
struct TileXY {
    std::int64_t x, y;
};

struct MoveCase {
    const char *name;
    std::set<int> keys;
    std::vector<TileXY> walls;  // besides each chunk's own tree at local (16, 16)
    float timer;                // move_timer before the frame
    float frame_time;
    TileXY start;
    TileXY end;
    float timer_after;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure, in place of a dump of the struct's bytes.
void PrintTo(const MoveCase &c, std::ostream *os) { *os << c.name; }

// TempDirTest is already a fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring a second testing::Test base and make the class ambiguous.
class Movement : public test::TempDirTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Movement, OneFrame) {
    const MoveCase &c = GetParam();
    World w = make_world();
    // get_world_tile gives a reference into the world, so the assignment plants the wall. It has
    // to happen before the input is handled, since collision reads these same tiles.
    for (const TileXY &t : c.walls) get_world_tile(w, t.x, t.y) = tree_tile;
    Player p{};
    p.pos = Vector2{c.start.x * 16.0f, c.start.y * 16.0f};
    p.move_timer = c.timer;
    fake::current().down = c.keys;
    fake::current().frame_time = c.frame_time;

    handle_player_input(p, w);
    // Exact comparison is sound here: positions are small multiples of 16, which a float holds
    // without rounding.
    EXPECT_EQ(p.pos.x, c.end.x * 16.0f);
    EXPECT_EQ(p.pos.y, c.end.y * 16.0f);
    // Also exact, which is why StillCoolingDown expects 0.3f - 0.1f and not 0.2f: the float
    // subtraction has to round the same way on both sides.
    EXPECT_EQ(p.move_timer, c.timer_after);
}

// A frame with at least one step leaves the full cooldown, whatever was left over. From 0.05 with
// a frame of 0.1 the timer falls to -0.05, yet ends at STEP and not at STEP - 0.05.
const float STEP = MOVE_COOLDOWN;

// Refused steps leave the timer alone, so WallBlocks ends at 0 and GeneratedTreeBlocks at -0.01.
// In DiagonalTestsTheDiagonalTile, D reaches (11, 10), so W tests (11, 9) and the wall at (10, 9)
// is not consulted. In LeavingAWallTile, D leaves the wall at (10, 10) for (11, 10), and A is then
// refused on the way back. In NegativeTiles, A reaches (-1, 0) and W is refused at (-1, -1).
INSTANTIATE_TEST_SUITE_P(
    Cases, Movement,
    ::testing::Values(
        // Cooldown: the keys are examined once the timer is 0 or below.
        MoveCase{"TimerReachesExactlyZero", {KEY_D}, {}, 0.1f, 0.1f, {10, 10}, {11, 10}, STEP},
        MoveCase{"NegativeRemainderIsDropped", {KEY_D}, {}, 0.05f, 0.1f, {10, 10}, {11, 10}, STEP},
        MoveCase{"StillCoolingDown", {KEY_D}, {}, 0.3f, 0.1f, {10, 10}, {10, 10}, 0.3f - 0.1f},
        MoveCase{"ZeroTimerStepsAtOnce", {KEY_S}, {}, 0.0f, 0.5f, {10, 10}, {10, 11}, STEP},
        MoveCase{"IdleTimerStaysAtZero", {}, {}, 0.0f, 0.1f, {10, 10}, {10, 10}, 0.0f},
        MoveCase{"IdleTimerIsNotClamped", {}, {}, -0.05f, 0.1f, {10, 10}, {10, 10}, -0.05f},
        // Keys in the order D, A, W, S, each tested from where the last step ended.
        MoveCase{"Left", {KEY_A}, {}, 0, 0.016f, {10, 10}, {9, 10}, STEP},
        MoveCase{"Up", {KEY_W}, {}, 0, 0.016f, {10, 10}, {10, 9}, STEP},
        MoveCase{"RightAndBack", {KEY_D, KEY_A}, {}, 0, 0.016f, {10, 10}, {10, 10}, STEP},
        MoveCase{"UpAndBack", {KEY_W, KEY_S}, {}, 0, 0.016f, {10, 10}, {10, 10}, STEP},
        MoveCase{"Diagonal", {KEY_D, KEY_W}, {}, 0, 0.016f, {10, 10}, {11, 9}, STEP},
        MoveCase{"DiagonalTestsTheDiagonalTile",
                 {KEY_D, KEY_W},
                 {{10, 9}},
                 0,
                 0.016f,
                 {10, 10},
                 {11, 9},
                 STEP},
        MoveCase{"AllFour", {KEY_D, KEY_A, KEY_W, KEY_S}, {}, 0, 0.016f, {10, 10}, {10, 10}, STEP},
        // Walls.
        MoveCase{"WallBlocks", {KEY_D}, {{11, 10}}, 0, 0.016f, {10, 10}, {10, 10}, 0},
        MoveCase{"GeneratedTreeBlocks", {KEY_S}, {}, -0.01f, 0.016f, {16, 15}, {16, 15}, -0.01f},
        MoveCase{"RefusedKeyDoesNotMoveTheCellUp",
                 {KEY_D, KEY_W},
                 {{11, 10}, {11, 9}},
                 0,
                 0.016f,
                 {10, 10},
                 {10, 9},
                 STEP},
        MoveCase{"RefusedKeyDoesNotMoveTheCellLeft",
                 {KEY_D, KEY_A},
                 {{11, 10}},
                 0,
                 0.016f,
                 {10, 10},
                 {9, 10},
                 STEP},
        MoveCase{"RefusedThenWallLeftToo",
                 {KEY_D, KEY_A},
                 {{11, 10}, {9, 10}},
                 0,
                 0.016f,
                 {10, 10},
                 {10, 10},
                 0},
        MoveCase{
            "LeavingAWallTile", {KEY_D, KEY_A}, {{10, 10}}, 0, 0.016f, {10, 10}, {11, 10}, STEP},
        MoveCase{"NegativeTiles", {KEY_A, KEY_W}, {{-1, -1}}, 0, 0.016f, {0, 0}, {-1, 0}, STEP}),
    [](const ::testing::TestParamInfo<MoveCase> &info) { return std::string(info.param.name); });

class Collision : public test::TempDirTest {};

TEST_F(Collision, OnlyWallTypeBlocks) {
    World w = make_world();
    // The first byte past the table of kinds, and others further on, block nothing.
    const std::pair<int, bool> types[] = {
        {NOTHING, false}, {WALL, true},
        {FOLIAGE, false}, {static_cast<int>(TILE_KIND_COUNT), false},
        {7, false},       {255, false}};
    for (const auto &[type, blocks] : types) {
        // The same tile is overwritten for each kind, so the type byte is the one thing that
        // differs between checks. The cast allows values that have no enumerator.
        get_world_tile(w, 3, 4).type = static_cast<TileType>(type);
        // will_collide takes tile coordinates, not pixels: (3, 4) here is the tile written just
        // above.
        EXPECT_EQ(will_collide(w, Vector2{3, 4}), blocks) << type;
    }
}

TEST_F(Collision, TestingATileOfAnUnloadedChunkGeneratesIt) {
    World w = make_world();
    // With 32 tiles to a chunk side, tile (48, -16) lies in chunk (1, -1) at local (16, 16). The
    // query has to generate the chunk before it can answer true.
    EXPECT_TRUE(will_collide(w, Vector2{32 + 16, -32 + 16}));  // the tree of chunk (1, -1)
    EXPECT_TRUE(w.chunks.contains(ChunkCoord{1, -1}));
    // Generating also saves: a file of full size exists although nothing was planted.
    EXPECT_EQ(test::file_size(test::chunk_file(1, -1)), CHUNK_FILE_BYTES);
}

TEST_F(Collision, RefusedStepRunsNoStreamingPass) {
    World w = make_world();
    get_world_tile(w, 11, 10) = tree_tile;
    // Chunk (7, 7) lies far from the player in chunk (0, 0), which makes it the marker for a
    // streaming pass.
    get_chunk(w, 7, 7);  // a pass would drop this one and load the neighbours
    Player p{};
    p.pos = Vector2{160, 160};
    fake::current().down = {KEY_D};
    handle_player_input(p, w);
    // The two are chunk (0, 0), loaded by placing the wall, and the far one.
    EXPECT_EQ(w.chunks.size(), 2u);
    EXPECT_TRUE(w.chunks.contains(ChunkCoord{7, 7}));
}

// A refused step must not start the cooldown. The timer stays at 0, so the second call examines
// the key at once and moves from 160 to 176.
TEST_F(Collision, HeldKeyStepsOnceTheWallIsGone) {
    World w = make_world();
    get_world_tile(w, 11, 10) = tree_tile;
    Player p{};
    p.pos = Vector2{160, 160};
    fake::current().down = {KEY_D};
    handle_player_input(p, w);
    EXPECT_EQ(p.pos.x, 160.0f);
    get_world_tile(w, 11, 10) = nothing_tile;
    handle_player_input(p, w);
    EXPECT_EQ(p.pos.x, 176.0f);
}

}  // namespace
