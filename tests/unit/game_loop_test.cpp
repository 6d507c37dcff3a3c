// Start-up, the frame loop and shutdown, run against the platform double.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_raylib.h"
#include "game/game.h"
#include "player/player.h"
#include "test_support.h"
#include "tiles/tileset.h"
#include "world/coords.h"
#include "world/disk/disk_testing.h"
#include "world/world.h"

namespace {

using test::Bytes;

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// A line of text as the game draws its read-outs: from x 5, at size 20.
void expect_text_line(const fake::TextDraw &got, const std::string &text, int y, Color color) {
    SCOPED_TRACE(text);
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.x, 5);
    EXPECT_EQ(got.y, y);
    EXPECT_EQ(got.size, 20);
    EXPECT_TRUE(same(got.color, color));
}

// The recorded platform calls this test knows about, in order.
std::vector<std::string> known_calls() {
    static const std::set<std::string> known = {
        "SetConfigFlags",  "InitWindow",      "SetTargetFPS",  "GetScreenWidth",
        "GetScreenHeight", "LoadTexture",     "UnloadTexture", "WindowShouldClose",
        "GetFrameTime",    "IsWindowResized", "BeginDrawing",  "ClearBackground",
        "BeginMode2D",     "EndMode2D",       "DrawFPS",       "DrawText",
        "EndDrawing"};
    std::vector<std::string> calls;
    for (const std::string &c : fake::state.calls)
        if (known.contains(c)) calls.push_back(c);
    return calls;
}

std::set<std::pair<std::int64_t, std::int64_t>> loaded() {
    std::set<std::pair<std::int64_t, std::int64_t>> keys;
    for (const auto &[c, chunk] : world.chunks) keys.insert({c.x, c.y});
    return keys;
}

fake::FrameInput holding(std::set<int> keys) {
    fake::FrameInput in;
    in.down = std::move(keys);
    return in;
}

fake::FrameInput pressing(int key) {
    fake::FrameInput in;
    in.down = {key};
    in.pressed = {key};
    return in;
}

// Runs start-up and the loop over `frames` scripted frames, keeping stdout.
std::string run(std::vector<fake::FrameInput> frames) {
    fake::reset();
    fake::state.script = std::move(frames);
    disk_unlock(*world.disk);  // as the previous game's process would on exit
    testing::internal::CaptureStdout();
    startup();
    game_loop();
    return testing::internal::GetCapturedStdout();
}

class GameLoop : public test::TempDirTest {};

TEST_F(GameLoop, FirstFrameOfAFreshWorld) {
    EXPECT_EQ(run({{}}), "Data dir: data/worlds/test_world does not exist\n");

    ASSERT_EQ(fake::state.texts.size(), 1u);
    expect_text_line(fake::state.texts[0], "POS: [10,10] : FOLIAGE | MODE: INTERACT", 25,
                     Color{230, 41, 55, 255});

    unload_tilemap();
    finish_world(world);
    const std::vector<std::string> expected = {
        // start-up
        "SetConfigFlags", "InitWindow", "SetTargetFPS", "GetScreenWidth", "GetScreenHeight",
        "LoadTexture",
        // one frame: update, the disk's tick, then drawing
        "WindowShouldClose", "GetFrameTime", "IsWindowResized", "GetFrameTime", "BeginDrawing",
        "ClearBackground", "BeginMode2D", "EndMode2D", "DrawFPS", "DrawText", "EndDrawing",
        // the close request, then shutdown
        "WindowShouldClose", "UnloadTexture"};
    EXPECT_EQ(known_calls(), expected);
    EXPECT_EQ(fake::state.config_flags, static_cast<unsigned>(FLAG_VSYNC_HINT));
    EXPECT_EQ(fake::state.title, "Quon game");
    EXPECT_EQ(fake::state.screen_width, 1280);
    EXPECT_EQ(fake::state.screen_height, 720);
    EXPECT_EQ(fake::state.target_fps, 60);

    // The camera of the frame, already following the player.
    ASSERT_EQ(fake::state.cameras.size(), 1u);
    const Camera2D &camera = fake::state.cameras[0];
    EXPECT_EQ(camera.offset.x, 640.0f);
    EXPECT_EQ(camera.offset.y, 360.0f);
    EXPECT_EQ(camera.target.x, 168.0f);
    EXPECT_EQ(camera.target.y, 168.0f);
    EXPECT_EQ(camera.zoom, 3.0f);
    EXPECT_EQ(camera.rotation, 0.0f);
    EXPECT_EQ(player.mode, INTERACT);

    // Only the start-up chunk was drawn, then the player; the status line loaded chunk (0, 0).
    EXPECT_EQ(fake::state.textures.size(), std::size_t{CHUNK_SIZE * CHUNK_SIZE} + 1u);
    EXPECT_EQ(fake::state.textures.back().source.x, 27 * 16.0f);
    const ChunkCoord tree = chunk_of_tile(400, 400);  // the start-up tree's
    const Vec2i local = get_local_chunk_pos(400, 400);
    EXPECT_EQ(loaded(),
              (std::set<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {tree.x, tree.y}}));
    EXPECT_EQ(test::list_dir(test::CHUNKS_DIR),
              (std::vector<std::string>{"0_0.chunk", chunk_file_of_tile(400, 400)}));
    EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(tree.x, tree.y)),
                                static_cast<int>(local.x), static_cast<int>(local.y)),
              test::tile_bytes(tree_tile));
}

TEST_F(GameLoop, LoopRunsUntilTheWindowShouldClose) {
    run({{}, {}, {}});
    EXPECT_EQ(fake::state.frame, 3u);
    EXPECT_EQ(fake::count_calls("WindowShouldClose"), 4);
    EXPECT_EQ(fake::state.texts.size(), 3u);
    // From the second frame on, the player's chunk is drawn too.
    EXPECT_EQ(fake::state.textures.size(), 1025u + 2049u + 2049u);
}

TEST_F(GameLoop, StepThenPlantShowsInTheStatusLine) {
    run({holding({KEY_D}), pressing(KEY_SPACE)});
    ASSERT_EQ(fake::state.texts.size(), 2u);
    EXPECT_EQ(fake::state.texts[0].text, "POS: [11,10] : FOLIAGE | MODE: INTERACT");
    EXPECT_EQ(fake::state.texts[1].text, "POS: [11,10] : WALL | MODE: INTERACT");
    EXPECT_EQ(fake::state.cameras[0].target.x, 184.0f);

    // The tree is drawn in the frame it is planted in, just before the player.
    const auto &draws = fake::state.textures;
    bool tree_drawn = false;
    for (std::size_t i = draws.size() - 1 - 9 * 1024; i + 1 < draws.size(); ++i)
        tree_drawn = tree_drawn || (draws[i].position.x == 176 && draws[i].position.y == 160 &&
                                    draws[i].source.y == 16);
    EXPECT_TRUE(tree_drawn);
    EXPECT_EQ(loaded().size(), 9u);
}

TEST_F(GameLoop, StatusLineOfANegativeTileAndOfAnUnknownType) {
    fake::reset();
    testing::internal::CaptureStdout();
    startup();
    testing::internal::GetCapturedStdout();
    player.pos = Vector2{-16, 80};
    fake::state.script = {{}, {}};
    fake::state.frame = 0;
    fake::state.close_after_script = false;
    // Run the two frames one at a time to change the tile in between.
    update();
    draw_frame();
    get_world_tile(world, -1, 5).type = static_cast<TileType>(7);
    update();
    draw_frame();
    ASSERT_EQ(fake::state.texts.size(), 2u);
    EXPECT_EQ(fake::state.texts[0].text, "POS: [-1,5] : FOLIAGE | MODE: INTERACT");
    EXPECT_EQ(fake::state.texts[1].text, "POS: [-1,5] : %!(BAD ENUM VALUE=7) | MODE: INTERACT");
}

TEST_F(GameLoop, FailedSaveShowsAnOrangeLineUntilTheChunkIsOnDisk) {
    fake::reset();
    disk_unlock(*world.disk);
    testing::internal::CaptureStdout();
    startup();
    testing::internal::GetCapturedStdout();
    fake::state.script = {{}, pressing(KEY_SPACE), {}, {}};
    fake::state.close_after_script = false;
    const auto frame = [] {
        fake::state.calls.clear();
        fake::state.texts.clear();
        update();
        draw_frame();
    };
    const std::vector<std::string> plain = {
        "GetFrameTime", "IsWindowResized", "GetFrameTime", "BeginDrawing", "ClearBackground",
        "BeginMode2D",  "EndMode2D",       "DrawFPS",      "DrawText",     "EndDrawing"};
    frame();  // loads the player's block while saves still work
    EXPECT_EQ(known_calls(), plain);

    test::replace_chunks_dir_by_file();
    testing::internal::CaptureStderr();
    frame();  // plants at (10, 10): the save of chunk (0, 0) fails
    testing::internal::GetCapturedStderr();
    std::vector<std::string> with_line = plain;
    with_line.insert(with_line.end() - 1, "DrawText");
    EXPECT_EQ(known_calls(), with_line);
    ASSERT_EQ(fake::state.texts.size(), 2u);
    EXPECT_EQ(fake::state.texts[0].text, "POS: [10,10] : WALL | MODE: INTERACT");
    expect_text_line(fake::state.texts[1],
                     "Not saved: 1 chunk (the world's chunks directory was moved or replaced)", 50,
                     Color{255, 161, 0, 255});

    // The disk comes back; the next retry, a second later, saves the chunk and the line goes.
    test::restore_chunks_dir();
    fake::state.script[2].frame_time = 0.5f;
    frame();
    EXPECT_EQ(fake::state.texts.size(), 2u) << "retried too soon";
    fake::state.script[3].frame_time = 0.6f;
    frame();
    EXPECT_EQ(known_calls(), plain);
    EXPECT_EQ(test::tile_record(test::read_bytes(test::chunk_file(0, 0)), 10, 10),
              test::tile_bytes(tree_tile));
}

TEST_F(GameLoop, ShutdownSavesNothing) {
    run({holding({KEY_D}), {}});
    const auto before = test::pinned_inodes(test::CHUNKS_DIR);
    ASSERT_EQ(before.size(), 10u);  // the block and the start-up chunk
    unload_tilemap();
    finish_world(world);
    EXPECT_EQ(fake::count_calls("UnloadTexture"), 1);
    EXPECT_EQ(test::pinned_inodes(test::CHUNKS_DIR), before);
}

TEST_F(GameLoop, SecondStartReadsTheWorldBackAndRewritesOnlyTheTreeChunk) {
    run({holding({KEY_D}), pressing(KEY_SPACE)});
    unload_tilemap();
    finish_world(world);
    const auto before = test::pinned_inodes(test::CHUNKS_DIR);

    EXPECT_EQ(run({}), "") << "the world directory exists";
    auto after = test::pinned_inodes(test::CHUNKS_DIR);
    const std::string tree = chunk_file_of_tile(400, 400);
    EXPECT_NE(after[tree], before.at(tree));
    after[tree] = before.at(tree);
    EXPECT_EQ(after, before) << "no other chunk file is written";
    EXPECT_EQ(get_world_tile(world, 11, 10).type, WALL) << "planted in the first run";
}

bool failed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST_F(GameLoop, StartupStopsWhenTheWorldDirectoryCannotBeMade) {
    ASSERT_EQ(mkdir("data", 0755), 0);
    test::write_bytes("data/worlds", Bytes(1, 0));  // no directory can be made below it
    fake::reset();
    EXPECT_EXIT(startup(), failed, "World has invalid data_path");
}

}  // namespace
