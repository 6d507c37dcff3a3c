// The player's frame: movement, then the camera, then planting with Space.
#include "player/player_update.h"

#include <gtest/gtest.h>

#include "fake_raylib.h"
#include "test_support.h"
#include "world/world.h"

namespace {

class PlayerUpdate : public test::TempDirTest {
  protected:
    // The base's set-up comes first, because make_world needs the scratch directory in place.
    void SetUp() override {
        TempDirTest::SetUp();
        w = make_world();
        // Pixel (160, 160) is tile (10, 10) of chunk (0, 0). The camera starts with the centre of
        // a 1280 by 720 window as its offset.
        p.pos = Vector2{160, 160};
        p.camera = Camera2D{{640, 360}, {0, 0}, 0, 3};
    }

    // Runs the update of each scripted frame in turn.
    void run_frames() {
        // Counts with the fake's own frame number, so the input calls inside player_update answer
        // from the matching script entry.
        for (fake::state.frame = 0; fake::state.frame < fake::state.script.size();
             ++fake::state.frame)
            player_update(p, w);
    }

    World w;
    Player p{};
};

TEST_F(PlayerUpdate, CameraTargetsTheTileCentreAndMovesOffsetOnlyOnResize) {
    struct Frame {
        Vector2 pos;
        bool resized;
        int width, height;
        Vector2 target, offset;
    };
    // The target is the position plus half a tile: -16 + 8 = -8. The offset is half the window as
    // a float, so a width of 1001 gives 500.5 and not 500. Rows one and three change the size
    // without the resize flag and must keep the former offset.
    const Frame frames[] = {
        {{160, 160}, false, 1001, 600, {168, 168}, {640, 360}},
        {{-16, -32}, true, 1001, 600, {-8, -24}, {500.5f, 300}},
        {{0, 0}, false, 1280, 720, {8, 8}, {500.5f, 300}},
        {{0, 0}, true, 1280, 720, {8, 8}, {640, 360}},
    };
    // One camera runs through the rows, so their order matters: the third row expects what the
    // second left behind.
    for (const Frame &f : frames) {
        p.pos = f.pos;
        fake::current().resized = f.resized;
        fake::state.screen_width = f.width;
        fake::state.screen_height = f.height;
        handle_player_camera(p);
        EXPECT_EQ(p.camera.target.x, f.target.x);
        EXPECT_EQ(p.camera.target.y, f.target.y);
        EXPECT_EQ(p.camera.offset.x, f.offset.x);
        EXPECT_EQ(p.camera.offset.y, f.offset.y);
        EXPECT_EQ(p.camera.zoom, 3.0f);
        EXPECT_EQ(p.camera.rotation, 0.0f);
    }
}

TEST_F(PlayerUpdate, CameraFollowsTheStepOfTheSameFrame) {
    fake::current().down = {KEY_S};
    player_update(p, w);
    EXPECT_EQ(p.camera.target.x, 168.0f);
    // S moves the player to y = 176, and 176 + 8 = 184. A camera updated before the movement would
    // still be at 168.
    EXPECT_EQ(p.camera.target.y, 184.0f);
}

TEST_F(PlayerUpdate, SpacePlantsOncePerPressOnTheTileSteppedOnto) {
    const float t = 0.25f;  // longer than the cooldown: every held movement key steps
    // Held and pressed are scripted apart: Space stays down in the second and third frames without
    // a new press, which must plant nothing.
    fake::state.script = {
        {.down = {KEY_D, KEY_SPACE}, .pressed = {KEY_SPACE}, .frame_time = t},  // to (11, 10)
        {.down = {KEY_D, KEY_SPACE}, .pressed = {}, .frame_time = t},           // to (12, 10)
        {.down = {KEY_SPACE}, .pressed = {}, .frame_time = t},
        {.down = {KEY_S}, .pressed = {}, .frame_time = t},  // to (12, 11)
        {.down = {KEY_SPACE}, .pressed = {KEY_SPACE}, .frame_time = t},
    };
    run_frames();
    EXPECT_EQ(p.pos.x, 12 * 16.0f);
    EXPECT_EQ(p.pos.y, 11 * 16.0f);
    EXPECT_EQ(get_world_tile(w, 10, 10).type, FOLIAGE) << "the tile stepped off";
    EXPECT_EQ(get_world_tile(w, 11, 10).type, WALL) << "the tile of the press frame";
    EXPECT_EQ(get_world_tile(w, 12, 10).type, FOLIAGE) << "Space held plants nothing";
    EXPECT_EQ(get_world_tile(w, 12, 11).type, WALL) << "a new press plants again";

    // Each planting is on disk at once, at record 32 lx + ly.
    const test::Bytes file = test::read_bytes(test::chunk_file(0, 0));
    EXPECT_EQ(test::tile_record(file, 11, 10), test::tile_bytes(tree_tile));
    // Worked out by hand as a check on tile_record: a 16-byte header, then 23 bytes a tile with
    // the type at byte 20. Tile (12, 11) is record 395, so the byte is 16 + 9085 + 20 = 9121.
    EXPECT_EQ(file.at(16 + 23 * (12 * 32 + 11) + 20), WALL);
    int walls = 0;
    for (int lx = 0; lx < 32; ++lx)
        for (int ly = 0; ly < 32; ++ly) walls += test::tile_record(file, lx, ly).at(20) == WALL;
    // Tiles (11, 10) and (12, 11) were planted, and (16, 16) came with the chunk. Counting the
    // whole file shows that no other tile was turned into a wall.
    EXPECT_EQ(walls, 3) << "the two trees and the generated one";
}

TEST_F(PlayerUpdate, SpaceOnATreeStoresAndSavesItAgain) {
    fake::current().pressed = {KEY_SPACE};
    player_update(p, w);
    // An inode number can be reused once its file is gone, so the first file's number is taken
    // through the pinning helper.
    const ino_t first = test::pinned_inodes(test::CHUNKS_DIR).at("0_0.chunk");
    player_update(p, w);
    // A different inode means the file was replaced by a new one, not rewritten in place, even
    // though the tile already held a tree.
    EXPECT_NE(test::inode(test::chunk_file(0, 0)), first) << "the file was written anew";
    EXPECT_EQ(get_world_tile(w, 10, 10).type, WALL);
}

}  // namespace
